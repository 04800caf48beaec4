import { useCallback, useEffect } from "react";
import { useAuth } from "@/contexts/AuthContext";
import { isSignedOutError } from "@/lib/getAuthHeader";

// A request refused for want of a token means the user is signed out: say so to the sign-in state.
export function useSignOutWhenSignedOut(...errors: unknown[]): (error: unknown) => void {
  const { logout } = useAuth();
  const signedOut = errors.some(isSignedOutError);
  useEffect(() => {
    if (signedOut) logout();
  }, [signedOut, logout]);
  return useCallback(
    (error: unknown) => {
      if (isSignedOutError(error)) logout();
    },
    [logout],
  );
}
