export const AUTH_API_URL: string = __AUTH_API_URL__;
export const STORAGE_API_BASE_URL: string = __STORAGE_API_BASE_URL__;
export const SUMMARIZE_API_BASE_URL: string = __SUMMARIZE_API_BASE_URL__;
