import { AIMeetingAssistant } from "@/components/meeting/AIMeetingAssistant";

export function MeetingPage() {
  return <AIMeetingAssistant />;
}
