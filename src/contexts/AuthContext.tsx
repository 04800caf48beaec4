import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useToast } from "@/components/ui/toast-provider";
import { getAccessToken, setAccessToken } from "@/lib/accessToken";
import { pendingSignIn, readCallbackLinks, type PendingSignIn } from "@/lib/callbackLink";
import { customAlert } from "@/lib/customAlert";
import {
  clearStoredToken,
  listen,
  onOpenUrl,
  openUrl,
  readStoredToken,
  writeStoredToken,
  type UnlistenFn,
} from "@/lib/native";
import { generateAppleAuthUrl } from "@/services/appleAuth";
import {
  loginWithApple,
  loginWithEmail,
  loginWithGoogle,
  signUpWithEmail,
  type AuthLoginResponse,
  type AuthLoginWithEmailData,
  type AuthProviderType,
  type AuthSignUpWithEmailData,
  type AuthUser,
  type AuthUserInfo,
} from "@/services/auth";
import { generateGoogleAuthUrl } from "@/services/googleAuth";
import type { ModeStop } from "./recording/modes";
import { failedStopText, keptFilesOf, stopRunningRecording } from "./recording/stopRunningRecording";

export const USER_INFO_KEY = "userInfo";
// Where an older run kept the token in the clear; it is moved into the secret store at start.
export const ACCESS_TOKEN_KEY = "accessToken";

export const AUTH_CODE_EVENT = "auth-code-received";
export const DEEP_LINK_RECEIVED_EVENT = "deep-link-received";

export interface AuthContextType {
  user: AuthUser | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  handleLoginWithGoogle: () => Promise<void>;
  handleLoginWithEmail: (data: AuthLoginWithEmailData) => Promise<AuthUserInfo | undefined>;
  handleSignUpWithEmail: (data: AuthSignUpWithEmailData) => Promise<AuthUserInfo | undefined>;
  handleLoginWithApple: () => Promise<void>;
  logout: () => void;
  handleOAuthCode: (code: string, options?: { provider?: string }) => Promise<void>;
  // One line for the sign-in screen about the recording that the last sign-out stopped.
  signOutNotice: string | null;
}

export const AuthContext = createContext<AuthContextType | undefined>(undefined);

const nothing = async () => undefined;
const signedOut: AuthContextType = {
  user: null,
  isAuthenticated: false,
  isLoading: true,
  handleLoginWithGoogle: nothing,
  handleLoginWithEmail: nothing,
  handleSignUpWithEmail: nothing,
  handleLoginWithApple: nothing,
  logout: () => {},
  handleOAuthCode: nothing,
  signOutNotice: null,
};

// Development sign-in: honoured by development builds only.
const DEV_USER_INFO: string = import.meta.env.DEV ? __DEV_USER_INFO__ : "";
const DEV_ACCESS_TOKEN: string = import.meta.env.DEV ? __DEV_ACCESS_TOKEN__ : "";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : "Unknown error occurred");

// A success answer counts only when it holds a user and a non-empty token.
function signedInFrom(answer: AuthLoginResponse | undefined): { user: AuthUser; token: string } {
  const data = answer?.data;
  if (!data?.user || typeof data.accessToken !== "string" || data.accessToken === "")
    throw new Error("The sign-in service answered without a user or an access token");
  return { user: data.user, token: data.accessToken };
}

// The secret store is asked in the background; the page holds the token in memory meanwhile.
function keepToken(token: string) {
  writeStoredToken(token).then(
    (stored) => {
      if (!stored) console.warn("The access token is kept for this run only");
    },
    (error) => console.error("The access token could not be stored:", error),
  );
}

// What the sign-in screen says of the recordings that a sign-out stopped; nothing when every stop
// it found had started its uploads before.
function stoppedNotice(stops: ModeStop[]): string | null {
  const files = keptFilesOf(stops);
  return files.length ? `Signing out stopped the recording; nothing was uploaded. Kept on this computer: ${files.join(", ")}` : null;
}

// Ends the recordings of the sign-in that ends (stopRunningRecording); `say` hears what to tell
// of them once their stops are done (null: every stop had started its uploads before), and is not
// called when nothing was found. `onFound` is called once something is found.
function endRecordingsOfSignIn(say: (notice: string | null, failed?: boolean) => void, onFound?: () => void) {
  stopRunningRecording(onFound).then(
    (stopped) => {
      if (stopped.length) say(stoppedNotice(stopped));
    },
    (error) => {
      console.error("The recording could not be stopped at sign-out:", error);
      say(`Signing out: ${failedStopText(error)}`, true);
    },
  );
}

function forgetToken() {
  clearStoredToken().catch((error) => console.error("The stored access token could not be cleared:", error));
}

// The user stored by the last sign-in, or null; an unreadable record drops the whole sign-in.
function restoreStoredUser(): AuthUser | null {
  const stored = localStorage.getItem(USER_INFO_KEY);
  if (stored === null) return null;
  try {
    return JSON.parse(stored) as AuthUser;
  } catch (error) {
    console.error("Stored sign-in is unreadable, signing out:", error);
    localStorage.removeItem(USER_INFO_KEY);
    localStorage.removeItem(ACCESS_TOKEN_KEY);
    forgetToken();
    return null;
  }
}

// The token of the last sign-in: a token left in local storage by an older run is moved into the
// secret store; otherwise the store is read when a user is stored. Null when there is none.
async function restoreToken(userStored: boolean): Promise<string | null> {
  const legacy = localStorage.getItem(ACCESS_TOKEN_KEY);
  if (legacy !== null) {
    localStorage.removeItem(ACCESS_TOKEN_KEY);
    if (legacy !== "") {
      console.log("Moving the access token from local storage into the secret store");
      keepToken(legacy);
      return legacy;
    }
  }
  if (!userStored) return null;
  try {
    return await readStoredToken();
  } catch (error) {
    console.error("The stored access token could not be read:", error);
    return null;
  }
}

function developmentUser(): AuthUser | null {
  if (!DEV_USER_INFO || !DEV_ACCESS_TOKEN) return null;
  try {
    return JSON.parse(DEV_USER_INFO) as AuthUser;
  } catch (error) {
    console.error("DEV_USER_INFO is not valid JSON; development sign-in skipped:", error);
    return null;
  }
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const { addToast } = useToast();
  const [user, setUser] = useState<AuthUser | null>(null);
  const [isLoading, setIsLoading] = useState(true);
  // The browser sign-in that this page opened and whose callback link it waits for: one at a
  // time, ended by its first link, by its expiry, or by the start of any other sign-in.
  const pending = useRef<PendingSignIn | null>(null);
  const developmentSignIn = useRef(false);
  const [signOutNotice, setSignOutNotice] = useState<string | null>(null);

  // Sign-ins so far: a sign-out's notice that comes after the next sign-in is not shown.
  const signInCount = useRef(0);

  // A sign-in that replaces another (a code arriving by link) ends the other's recordings as a
  // sign-out does, and says so.
  const signIn = useCallback(
    (signedIn: { user: AuthUser; token: string }) => {
      if (getAccessToken() !== null) {
        endRecordingsOfSignIn((notice, failed) => {
          if (notice) addToast({ title: "Recording stopped", description: notice, type: failed ? "error" : "info" });
        });
      }
      signInCount.current += 1;
      setSignOutNotice(null);
      setUser(signedIn.user);
      setAccessToken(signedIn.token);
      localStorage.setItem(USER_INFO_KEY, JSON.stringify(signedIn.user));
      keepToken(signedIn.token);
    },
    [addToast],
  );

  const handleOAuthCode = useCallback(
    async (code: string, options?: { provider?: string }) => {
      console.log("Exchanging an authorization code");
      setIsLoading(true);
      try {
        if (!code) throw new Error("Authorization code is required");
        const request = { token: code, tokenType: "AuthorizationCode" as const };
        const answer = options?.provider === "apple" ? await loginWithApple(request) : await loginWithGoogle(request);
        signIn(signedInFrom(answer));
        console.log("Signed in with the authorization code");
      } catch (error) {
        console.error("The authorization code exchange failed:", error);
        await customAlert(`Authentication failed: ${messageOf(error)}`);
      } finally {
        setIsLoading(false);
      }
    },
    [signIn],
  );

  // Restore.
  useEffect(() => {
    let unmounted = false;
    const stored = restoreStoredUser();
    restoreToken(stored !== null).then((token) => {
      if (unmounted) return;
      if (!developmentSignIn.current) {
        if (stored && token) {
          setAccessToken(token);
          setUser(stored);
        } else if (stored) {
          console.log("No stored access token; sign in again");
        }
      }
      setIsLoading(false);
    });
    return () => {
      unmounted = true;
    };
  }, []);

  // Development sign-in.
  useEffect(() => {
    const devUser = developmentUser();
    if (!devUser) return;
    developmentSignIn.current = true;
    setUser(devUser);
    setAccessToken(DEV_ACCESS_TOKEN);
  }, []);

  // Callback links and codes.
  useEffect(() => {
    let unmounted = false;
    const unlisteners: UnlistenFn[] = [];

    const onUrls = async (urls: unknown) => {
      const list = Array.isArray(urls) ? urls : [];
      console.log(`Deep-link URLs received (${list.length})`);
      const outcome = readCallbackLinks(list, pending.current);
      if (outcome.kind === "none") return;
      if (outcome.kind === "ignored") {
        console.warn(`Sign-in link ignored: ${outcome.reason}`);
        return;
      }
      // The pending sign-in ends with its first link, so that every link is exchanged once.
      pending.current = null;
      console.log(`Sign-in link received (${outcome.provider})`);
      if (outcome.kind === "no-code") {
        await customAlert("No authorization code found in deep link URL");
        return;
      }
      void handleOAuthCode(outcome.code, { provider: outcome.provider });
    };

    const onCode = async (code: unknown) => {
      await customAlert("Auth code received from deep link event");
      console.log("Authorization code received by event");
      void handleOAuthCode(typeof code === "string" ? code : "");
    };

    (async () => {
      const subscriptions: (() => Promise<UnlistenFn>)[] = [
        () => onOpenUrl((urls) => void onUrls(urls)),
        () => listen<unknown>(AUTH_CODE_EVENT, (e) => void onCode(e.payload)),
        () => listen<unknown>(DEEP_LINK_RECEIVED_EVENT, (e) => void onUrls(e.payload)),
      ];
      try {
        for (const subscribe of subscriptions) {
          const unlisten = await subscribe();
          if (unmounted) unlisten();
          else unlisteners.push(unlisten);
        }
        if (!unmounted) console.log("Sign-in link listeners are in place");
      } catch (error) {
        console.error("A sign-in link listener could not be set up:", error);
      }
    })();

    return () => {
      unmounted = true;
      console.log("Removing the sign-in link listeners");
      for (const unlisten of unlisteners.splice(0)) {
        try {
          unlisten();
        } catch (error) {
          console.error("A sign-in link listener could not be removed:", error);
        }
      }
    };
  }, [handleOAuthCode]);

  const openBrowserSignIn = useCallback(async (provider: AuthProviderType) => {
    pending.current = null;
    let started: PendingSignIn | null = null;
    try {
      let url: string;
      if (provider === "google") {
        const address = generateGoogleAuthUrl();
        started = pendingSignIn(provider, address.state);
        url = address.url;
      } else {
        url = generateAppleAuthUrl();
        started = pendingSignIn(provider);
      }
      pending.current = started;
      console.log(`Opening the ${provider} sign-in in the browser`);
      await openUrl(url);
      console.log("Waiting for the sign-in link");
    } catch (error) {
      console.error(`The ${provider} sign-in could not be opened:`, error);
      if (pending.current === started) pending.current = null;
    }
  }, []);

  const handleLoginWithGoogle = useCallback(() => openBrowserSignIn("google"), [openBrowserSignIn]);
  const handleLoginWithApple = useCallback(() => openBrowserSignIn("apple"), [openBrowserSignIn]);

  const handleLoginWithEmail = useCallback(
    async (data: AuthLoginWithEmailData) => {
      pending.current = null;
      try {
        const signedIn = signedInFrom(await loginWithEmail(data));
        signIn(signedIn);
        addToast({ title: "Login successful", description: "You are now logged in", type: "success" });
        return signedIn.user;
      } catch (error) {
        console.error("E-mail sign-in failed:", error);
        addToast({ title: "Login failed", description: messageOf(error), type: "error" });
        return undefined;
      }
    },
    [addToast, signIn],
  );

  const handleSignUpWithEmail = useCallback(
    async (data: AuthSignUpWithEmailData) => {
      try {
        const answer = await signUpWithEmail(data);
        if (!answer?.data) throw new Error("The sign-up answer holds no data");
        addToast({
          title: "Sign up successful",
          description: "Please check your email to verify your account",
          type: "success",
        });
        return answer.data.user ?? undefined;
      } catch (error) {
        console.error("Sign-up failed:", error);
        addToast({ title: "Sign up failed", description: messageOf(error), type: "error" });
        return undefined;
      }
    },
    [addToast],
  );

  // A recording that runs, or whose stop is still under way, was made for this sign-in: it stops
  // (or its stop goes on) with both uploads off, its files stay on this computer, and no later
  // sign-in takes it up. The notice stays until the next sign-in, whatever further sign-outs find.
  const logout = useCallback(() => {
    const signOut = signInCount.current;
    const notify = (notice: string | null) => {
      if (signInCount.current === signOut) setSignOutNotice(notice);
    };
    endRecordingsOfSignIn(notify, () => notify("Signing out stops the recording…"));
    setUser(null);
    setAccessToken(null);
    localStorage.removeItem(USER_INFO_KEY);
    localStorage.removeItem(ACCESS_TOKEN_KEY);
    forgetToken();
  }, []);

  const value = useMemo<AuthContextType>(
    () => ({
      user,
      isAuthenticated: user !== null,
      isLoading,
      handleLoginWithGoogle,
      handleLoginWithEmail,
      handleSignUpWithEmail,
      handleLoginWithApple,
      logout,
      handleOAuthCode,
      signOutNotice,
    }),
    [
      user,
      isLoading,
      handleLoginWithGoogle,
      handleLoginWithEmail,
      handleSignUpWithEmail,
      handleLoginWithApple,
      logout,
      handleOAuthCode,
      signOutNotice,
    ],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextType {
  return useContext(AuthContext) ?? signedOut;
}
