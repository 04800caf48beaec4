import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { setAccessToken } from "@/lib/accessToken";
import type { AuthUser } from "@/services/auth";

export const USER_INFO_KEY = "userInfo";
export const ACCESS_TOKEN_KEY = "accessToken";

export interface AuthContextType {
  user: AuthUser | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  logout: () => void;
}

export const AuthContext = createContext<AuthContextType | undefined>(undefined);

const signedOut: AuthContextType = {
  user: null,
  isAuthenticated: false,
  isLoading: true,
  logout: () => {},
};

const DEV_USER_INFO: string = __DEV_USER_INFO__;
const DEV_ACCESS_TOKEN: string = __DEV_ACCESS_TOKEN__;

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
  const [user, setUser] = useState<AuthUser | null>(null);
  const [isLoading, setIsLoading] = useState(true);

  useEffect(() => {
    const stored = restoreStoredUser();
    if (stored) setAccessToken(localStorage.getItem(ACCESS_TOKEN_KEY));
    setUser(stored);
    setIsLoading(false);
  }, []);

  useEffect(() => {
    const devUser = developmentUser();
    if (!devUser) return;
    setUser(devUser);
    setAccessToken(DEV_ACCESS_TOKEN);
  }, []);

  const logout = useCallback(() => {
    setUser(null);
    setAccessToken(null);
    localStorage.removeItem(USER_INFO_KEY);
    localStorage.removeItem(ACCESS_TOKEN_KEY);
  }, []);

  const value = useMemo(
    () => ({ user, isAuthenticated: user !== null, isLoading, logout }),
    [user, isLoading, logout],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthContextType {
  return useContext(AuthContext) ?? signedOut;
}
