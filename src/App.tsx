import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { HashRouter, Navigate, Route, Routes } from "react-router";
import { AuthGuard } from "@/components/auth/AuthGuard";
import { Layout } from "@/components/layout";
import { WindowCloseQuestion } from "@/components/meeting/WindowCloseQuestion";
import { RootErrorBoundary } from "@/components/RootErrorBoundary";
import { ToastProvider } from "@/components/ui/toast-provider";
import { AuthProvider } from "@/contexts/AuthContext";
import { RecordingProvider } from "@/contexts/RecordingContext";
import { onAccessTokenChange } from "@/lib/accessToken";
import { DashboardPage } from "@/pages/dashboard";
import { MeetingPage } from "@/pages/meeting";
import { PlaceholderPage } from "@/pages/PlaceholderPage";

export const queryClient = new QueryClient();
// What the queries fetched belongs to the sign-in whose token fetched it: a change of token drops
// it all, and the answers still on their way are then kept nowhere.
onAccessTokenChange(() => queryClient.removeQueries());

const guarded = (page: ReactNode) => <AuthGuard>{page}</AuthGuard>;

// A real page: its own recording state, inside the application frame. The key makes the meeting
// page and the dashboard each build their own provider and frame ("/" and "/dashboard" share one).
// Only the meeting page takes up a recording that still runs.
const framed = (page: ReactNode, key: string) =>
  guarded(
    <RecordingProvider key={key} takeUpRunning={key === "meeting"}>
      <Layout>{page}</Layout>
    </RecordingProvider>,
  );

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={framed(<DashboardPage />, "dashboard")} />
      <Route path="/dashboard" element={framed(<DashboardPage />, "dashboard")} />
      <Route path="/meeting" element={framed(<MeetingPage />, "meeting")} />
      <Route path="/upload" element={guarded(<PlaceholderPage title="Upload Past Meeting" />)} />
      <Route path="/integrations" element={guarded(<PlaceholderPage title="Integrations" />)} />
      <Route path="/analytics" element={guarded(<PlaceholderPage title="Analytics" />)} />
      <Route path="*" element={<Navigate to="/dashboard" replace />} />
    </Routes>
  );
}

export default function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <ToastProvider>
        <AuthProvider>
          <RootErrorBoundary>
            <HashRouter>
              <AppRoutes />
            </HashRouter>
            <WindowCloseQuestion />
          </RootErrorBoundary>
        </AuthProvider>
      </ToastProvider>
    </QueryClientProvider>
  );
}
