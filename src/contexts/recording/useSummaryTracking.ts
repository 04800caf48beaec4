// The summary of a finished recording: the native "summarize-status" event, and the status
// tracking asked every STATUS_CHECK_INTERVAL_MS while a summary with a tracking key runs. A
// completed summary marks the cached recording lists stale, so that the library shows it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useRefreshRecordings } from "@/hooks/useRecordings";
import { useNativeEvent } from "@/hooks/useNativeEvent";
import { getTrackingStatus } from "@/services/summary";
import type { SummarizingEvent, SummarizingState } from "./state";

export const SUMMARIZE_STATUS_EVENT = "summarize-status";
export const STATUS_CHECK_INTERVAL_MS = 10_000;
export const COMPLETED_SUMMARY_MS = 3_000;
export const SUMMARY_FAILED_TEXT = "Oops! Something went wrong while summarizing your meeting.";

export function trackingKeyOf(state: SummarizingState): string | undefined {
  return state.data?.statusConvert?.trackingKey || undefined;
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
  const summaryRef = useRef(summarizingState);
  summaryRef.current = summarizingState;
  const eventCount = useRef(0);
  const later = useLaterWhileMounted();
  const refreshRecordings = useRefreshRecordings();

  const setSummarizingState = useCallback((next: (state: SummarizingState) => SummarizingState) => {
    setSummarizingStateRaw((state) => {
      const value = next(state);
      console.log("Summarizing state:", value);
      return value;
    });
  }, []);
  const eventsSeen = useCallback(() => eventCount.current, []);

  useNativeEvent<SummarizingEvent>(SUMMARIZE_STATUS_EVENT, (event) => {
    console.log("Summarize status event:", event.payload);
    eventCount.current += 1;
    const payload = event.payload ?? ({} as SummarizingEvent);
    setSummarizingState(() => ({
      isSummarizing: payload.status === "SUMMARIZING",
      error: payload.error,
      status: payload.status,
      data: payload.data,
    }));
  });

  const checkSummarizingStatus = useCallback(
    async (key: string) => {
      const current = () => later.mounted() && trackingKeyOf(summaryRef.current) === key;
      try {
        const answer = await getTrackingStatus(key);
        if (!current()) return;
        const data = answer?.data;
        const finished = data?.finished === true;
        const success = data?.success === true;
        setSummarizingState((state) => {
          if (trackingKeyOf(state) !== key) return state;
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
          later.run(COMPLETED_SUMMARY_MS, () =>
            setSummarizingState((state) => (trackingKeyOf(state) === key ? {} : state)),
          );
        } else if (!finished) {
          later.run(STATUS_CHECK_INTERVAL_MS, () => {
            if (current()) void checkSummarizingStatus(key);
          });
        }
      } catch (error) {
        if (!current()) return;
        const message = error instanceof Error && error.message ? error.message : SUMMARY_FAILED_TEXT;
        setSummarizingState((state) =>
          trackingKeyOf(state) === key ? { ...state, isSummarizing: false, status: "FAILED", error: message } : state,
        );
      }
    },
    [later, refreshRecordings, setSummarizingState],
  );

  const trackingKey = trackingKeyOf(summarizingState);
  const isSummarizing = summarizingState.isSummarizing === true;
  useEffect(() => {
    if (trackingKey && isSummarizing) void checkSummarizingStatus(trackingKey);
    // Runs when the key or the summarizing flag changes, not on every answer.
  }, [trackingKey, isSummarizing, checkSummarizingStatus]);

  return { summarizingState, setSummarizingState, eventsSeen };
}

// Timers that run only while the component is mounted and are cleared when it goes.
function useLaterWhileMounted() {
  const mounted = useRef(true);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    mounted.current = true;
    const pending = timers.current;
    return () => {
      mounted.current = false;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const run = useCallback((ms: number, then: () => void) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (mounted.current) then();
    }, ms);
    timers.current.add(timer);
  }, []);
  const isMounted = useCallback(() => mounted.current, []);
  return useMemo(() => ({ run, mounted: isMounted }), [run, isMounted]);
}
