// The summary of a finished recording: the native "summarize-status" event of the current sign-in
// (lib/summaryEvents), and the status tracking asked every STATUS_CHECK_INTERVAL_MS while a summary
// with a tracking key runs. A completed summary marks the cached recording lists stale, so that the
// library shows it.
import { useCallback, useEffect, useRef, useState } from "react";
import { useRefreshRecordings } from "@/hooks/useRecordings";
import { getAccessToken } from "@/lib/accessToken";
import type { EventMessage } from "@/lib/native";
import { onSummaryEvent } from "@/lib/summaryEvents";
import { getTrackingStatus, type TrackingStatus } from "@/services/summary";
import type { SummarizingEvent, SummarizingState } from "./state";

export { SUMMARIZE_STATUS_EVENT } from "@/lib/summaryEvents";
export const STATUS_CHECK_INTERVAL_MS = 10_000;
export const COMPLETED_SUMMARY_MS = 3_000;
export const SUMMARY_FAILED_TEXT = "Oops! Something went wrong while summarizing your meeting.";
export const SUMMARY_SIGN_IN_ENDED_TEXT =
  "The sign-in that recorded this meeting has ended, so the summary's progress is no longer followed.";
export const SUMMARY_UNTRACKED_TEXT =
  "The summary service took the recording but gave no tracking key, so the summary's progress cannot be followed.";

// The key under which the summary's progress is asked; none when blank.
export function trackingKeyOf(state: SummarizingState): string | undefined {
  const key = state.data?.statusConvert?.trackingKey;
  return typeof key === "string" && key.trim() ? key : undefined;
}

export interface SummaryTracking {
  summarizingState: SummarizingState;
  // Replaces the state with what `next` makes of it; stable across renders.
  setSummarizingState: (next: (state: SummarizingState) => SummarizingState) => void;
  // How many summarize-status events have come since mount; stable across renders.
  eventsSeen: () => number;
}

export function useSummaryTracking(): SummaryTracking {
  const [summarizingState, setSummarizingStateRaw] = useState<SummarizingState>({});
  const eventCount = useRef(0);
  const refreshRecordings = useRefreshRecordings();

  const setSummarizingState = useCallback((next: (state: SummarizingState) => SummarizingState) => {
    setSummarizingStateRaw((state) => {
      const value = next(state);
      if (value !== state) console.log("Summarizing state:", value);
      return value;
    });
  }, []);
  const eventsSeen = useCallback(() => eventCount.current, []);

  const onEvent = (event: EventMessage<unknown>) => {
    console.log("Summarize status event:", event.payload);
    eventCount.current += 1;
    const payload = (event.payload ?? {}) as SummarizingEvent;
    const reported: SummarizingState = {
      isSummarizing: payload.status === "SUMMARIZING",
      error: payload.error,
      status: payload.status,
      data: payload.data,
    };
    // A summary that cannot be followed has failed; it never shows as running for ever.
    const untracked = reported.isSummarizing && !trackingKeyOf(reported);
    if (untracked) console.error("The summary answer has no tracking key:", payload.data);
    setSummarizingState(() =>
      untracked ? { ...reported, isSummarizing: false, status: "FAILED", error: SUMMARY_UNTRACKED_TEXT } : reported,
    );
  };
  const latestOnEvent = useRef(onEvent);
  latestOnEvent.current = onEvent;
  useEffect(() => onSummaryEvent((event) => latestOnEvent.current(event)), []);

  // A chain of checks of one key ends only with a finished answer or a failed request: it goes on
  // after the page is left or a new start has emptied the state, so that its completion marks the
  // library's lists stale wherever the user is. It writes only a state that still follows its key.
  // It asks with the token of the sign-in it began under, and ends once that sign-in has: the next
  // user's token never asks after this user's meeting.
  const checkSummarizingStatus = useCallback(
    async (key: string, token: string | null) => {
      const following = (state: SummarizingState) => trackingKeyOf(state) === key;
      if (getAccessToken() !== token) {
        console.log("The summary's sign-in has ended; its status is no longer checked:", key);
        setSummarizingState((state) =>
          following(state) ? { ...state, isSummarizing: false, status: "FAILED", error: SUMMARY_SIGN_IN_ENDED_TEXT } : state,
        );
        return;
      }
      let data: TrackingStatus["data"] | undefined;
      try {
        data = (await getTrackingStatus(key))?.data;
      } catch (error) {
        const message = error instanceof Error && error.message ? error.message : SUMMARY_FAILED_TEXT;
        setSummarizingState((state) =>
          following(state) ? { ...state, isSummarizing: false, status: "FAILED", error: message } : state,
        );
        return;
      }
      const finished = data?.finished === true;
      const success = data?.success === true;
      setSummarizingState((state) => {
        if (!following(state)) return state;
        const next: SummarizingState = { ...state, trackingStatus: data ? { ...data } : {} };
        if (finished) {
          next.isSummarizing = false;
          next.status = success ? "COMPLETED" : "FAILED";
          if (!success) next.error = SUMMARY_FAILED_TEXT;
        }
        return next;
      });
      if (finished && success) {
        refreshRecordings();
        setTimeout(() => setSummarizingState((state) => (following(state) ? {} : state)), COMPLETED_SUMMARY_MS);
      } else if (!finished) {
        setTimeout(() => void checkSummarizingStatus(key, token), STATUS_CHECK_INTERVAL_MS);
      }
    },
    [refreshRecordings, setSummarizingState],
  );

  const trackingKey = trackingKeyOf(summarizingState);
  const isSummarizing = summarizingState.isSummarizing === true;
  useEffect(() => {
    if (trackingKey && isSummarizing) void checkSummarizingStatus(trackingKey, getAccessToken());
    // Runs when the key or the summarizing flag changes, not on every answer.
  }, [trackingKey, isSummarizing, checkSummarizingStatus]);

  return { summarizingState, setSummarizingState, eventsSeen };
}
