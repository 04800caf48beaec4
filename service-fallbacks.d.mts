export declare const SERVICE_FALLBACKS: {
  AUTH_API_BASE_URL: string;
  STORAGE_API_BASE_URL: string;
  SUMMARY_API_BASE_URL: string;
};
