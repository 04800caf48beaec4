import { PlaceholderPage } from "@/pages/PlaceholderPage";

export function MeetingPage() {
  return <PlaceholderPage title="Record New Meeting" />;
}
