import type { ReactNode } from "react";
import { useAuth } from "@/contexts/AuthContext";
import { AuthForm } from "./AuthComponents";

export function AuthGuard({ children }: { children: ReactNode }) {
  const { isAuthenticated, isLoading } = useAuth();

  if (isLoading) {
    return (
      <div className="flex min-h-screen items-center justify-center bg-gray-900">
        <div className="text-center">
          <div className="mx-auto h-12 w-12 animate-spin rounded-full border-b-2 border-blue-500" />
          <p className="mt-4 text-gray-400">Loading...</p>
        </div>
      </div>
    );
  }
  if (!isAuthenticated) return <AuthForm />;
  return <>{children}</>;
}
