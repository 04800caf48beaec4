export const TERM_CONDITION_LINK: string = __TERM_CONDITION_LINK__;
export const PRIVACY_POLICY_LINK: string = __PRIVACY_POLICY_LINK__;
export const FFMPEG_DOWNLOAD_URL = "https://ffmpeg.org/download.html";
