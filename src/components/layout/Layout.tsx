import type { ReactNode } from "react";
import { HeaderBar } from "@/components/meeting/HeaderBar";
import { Sidebar } from "./Sidebar";

// The frame of the two real pages; must stand inside a RecordingProvider and the router.
export function Layout({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-screen flex-col overflow-hidden bg-gray-50">
      <HeaderBar />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <Sidebar />
        <main className="h-full flex-1 overflow-y-auto bg-gray-50 px-4">{children}</main>
      </div>
    </div>
  );
}
