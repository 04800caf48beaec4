/// <reference types="vite/client" />

declare const __AUTH_API_URL__: string;
declare const __STORAGE_API_BASE_URL__: string;
declare const __SUMMARIZE_API_BASE_URL__: string;
declare const __TERM_CONDITION_LINK__: string;
declare const __PRIVACY_POLICY_LINK__: string;
declare const __GOOGLE_CLIENT_ID__: string;
declare const __GOOGLE_REDIRECT_URI__: string;
declare const __DEV_USER_INFO__: string;
declare const __DEV_ACCESS_TOKEN__: string;
