// The "summarize-status" events of the summaries that native uploads were asked to start, told to
// the page only when they are the current sign-in's. The event names no recording, so the page
// counts the summaries awaited under each sign-in's token, whichever screen shows. An event is the
// current sign-in's while every summary awaited is, or while it awaits one that it asked for since
// it signed in: an earlier sign-in's summary, whose event may never come (a failed send is only
// logged natively), then holds back none of its events. An earlier sign-in's event that comes only
// after that ask cannot be told from the current sign-in's own and is taken for it. Any other
// event that may be another sign-in's is not told, and the current sign-in then counts one fewer,
// so that a later event of another sign-in is not taken for its own.
import { getAccessToken, onAccessTokenChange } from "./accessToken";
import { listenForever, type EventMessage } from "./native";

export const SUMMARIZE_STATUS_EVENT = "summarize-status";

interface Awaited {
  token: string;
  // The sign-in under which it was asked for.
  signIn: number;
}

// Sign-ins so far: each change of the token begins one.
let signIn = 0;
onAccessTokenChange(() => {
  signIn += 1;
});

// One entry for each summary awaited.
const awaited: Awaited[] = [];
const listeners = new Set<(message: EventMessage<unknown>) => void>();

// Drops one entry: one of the first `matches` that any entry meets.
function dropOne(...matches: ((entry: Awaited) => boolean)[]) {
  for (const match of matches) {
    const at = awaited.findIndex(match);
    if (at >= 0) return void awaited.splice(at, 1);
  }
}

// Called as an upload under `token` that may start a summary is asked for; the answer tells
// whether the summary started (and so will send its event).
export function awaitSummary(token: string): (started: boolean) => void {
  const asked: Awaited = { token, signIn };
  awaited.push(asked);
  let settled = false;
  return (started) => {
    if (settled) return;
    settled = true;
    if (started) return;
    const current = getAccessToken();
    dropOne(
      (entry) => entry === asked,
      (entry) => entry.token === token,
      (entry) => entry.token !== current,
    );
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
    const own = (entry: Awaited) => entry.token === current;
    const askedSinceSignIn = (entry: Awaited) => own(entry) && entry.signIn === signIn;
    const followed = awaited.some(own) && (awaited.every(own) || awaited.some(askedSinceSignIn));
    dropOne(askedSinceSignIn, own, () => true);
    if (!followed) {
      console.log("A summary event that may be another sign-in's is not followed:", message.payload);
      return;
    }
    for (const listener of listeners) listener(message);
  },
  () => awaited.splice(0),
);
