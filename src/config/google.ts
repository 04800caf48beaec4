export const GOOGLE_CLIENT_ID: string = __GOOGLE_CLIENT_ID__;
export const GOOGLE_REDIRECT_URI: string = __GOOGLE_REDIRECT_URI__;
export const GOOGLE_SCOPE = "openid profile email";
export const GOOGLE_AUTH_URL = "https://accounts.google.com/o/oauth2/v2/auth";
