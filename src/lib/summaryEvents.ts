// The "summarize-status" events of the summaries that native uploads were asked to start, told to
// the page only when they are the current sign-in's. The event names no recording, so the page
// counts the summaries awaited under each sign-in's token, whichever screen shows: an event is the
// current sign-in's only while every summary awaited is. One that may be another sign-in's is not
// told, and the current sign-in then counts one fewer, so that a later event of another sign-in is
// never taken for its own.
import { getAccessToken } from "./accessToken";
import { listenForever, type EventMessage } from "./native";

export const SUMMARIZE_STATUS_EVENT = "summarize-status";

// One token for each summary awaited.
const awaited: string[] = [];
const listeners = new Set<(message: EventMessage<unknown>) => void>();

function dropOne(match: (token: string) => boolean) {
  const at = awaited.findIndex(match);
  if (at >= 0) awaited.splice(at, 1);
}

// Called as an upload under `token` that may start a summary is asked for; the answer tells
// whether the summary started (and so will send its event).
export function awaitSummary(token: string): (started: boolean) => void {
  awaited.push(token);
  let settled = false;
  return (started) => {
    if (settled) return;
    settled = true;
    if (started) return;
    const current = getAccessToken();
    dropOne(awaited.includes(token) ? (t) => t === token : (t) => t !== current);
  };
}

// Hears the current sign-in's events until the returned function is called.
export function onSummaryEvent(listener: (message: EventMessage<unknown>) => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

listenForever<unknown>(
  SUMMARIZE_STATUS_EVENT,
  (message) => {
    const current = getAccessToken();
    const mine = awaited.some((token) => token === current);
    const others = awaited.some((token) => token !== current);
    dropOne(mine ? (token) => token === current : (token) => token !== current);
    if (!mine || others) {
      console.log("A summary event that may be another sign-in's is not followed:", message.payload);
      return;
    }
    for (const listener of listeners) listener(message);
  },
  () => awaited.splice(0),
);
