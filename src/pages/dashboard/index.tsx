import { PlaceholderPage } from "@/pages/PlaceholderPage";

export function DashboardPage() {
  return <PlaceholderPage title="Dashboard" />;
}
