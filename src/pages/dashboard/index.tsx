import { PageContent } from "./PageContent";

export function DashboardPage() {
  return <PageContent />;
}
