import { keepPreviousData, useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef } from "react";
import { isSignedOutError } from "@/lib/getAuthHeader";
import {
  getAllAccessibleRecordings,
  getMyRecordings,
  getSharedWithMeRecordings,
  type ListParams,
  type SortKey,
  type SortType,
} from "@/services/summary";
import { AVATAR_COLORS, type RecordingItem, type RecordingView } from "@/types/recordings/recording-list-view";

export type ActiveTab = "all" | "mine" | "shared";
export type SortBy = "Newest" | "Oldest" | "Name";

export const TABS: ActiveTab[] = ["all", "mine", "shared"];
export const FIVE_MINUTES = 5 * 60 * 1000;

export interface RecordingsPage {
  items: RecordingView[];
  total: number;
}

export interface TotalsResult {
  all: number;
  mine: number;
  shared: number;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// "14:05 GMT+0700": local hour and minute on the 24-hour clock, then the offset in force then.
function timeLabelOf(instant: Date): string {
  const clock = instant.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });
  const east = -instant.getTimezoneOffset();
  const sign = east >= 0 ? "+" : "-";
  const minutes = Math.abs(east);
  return `${clock} GMT${sign}${pad2(Math.floor(minutes / 60))}${pad2(minutes % 60)}`;
}

export function formatView(item: RecordingItem): RecordingView {
  const instant = new Date(item.createdAt);
  const readable = !Number.isNaN(instant.getTime());
  const participants = Array.isArray(item.participants) ? item.participants : [];
  const { tags, ...rest } = item;
  return {
    ...rest,
    // An unreadable date shows as it came, without failing the rest of the list.
    dateLabel: readable
      ? `${instant.getDate()}.${instant.getMonth() + 1}.${instant.getFullYear()}`
      : String(item.createdAt ?? ""),
    timeLabel: readable ? timeLabelOf(instant) : "",
    participants: participants.map((name, i) => ({
      name: (name ?? "").charAt(0).toUpperCase(),
      color: AVATAR_COLORS[i % AVATAR_COLORS.length],
    })),
    title: item.name || item.slug || "Untitled Recording",
    description: item.description || "",
    tags: Array.isArray(tags) ? tags : undefined,
    owner: { name: "Owner" },
  };
}

export function getFetcherForTab(tab: ActiveTab | string) {
  if (tab === "mine") return getMyRecordings;
  if (tab === "shared") return getSharedWithMeRecordings;
  return getAllAccessibleRecordings;
}

export function sortPair(sortBy: SortBy | string): { sortKey: SortKey; sortType: SortType } {
  if (sortBy === "Newest") return { sortKey: "createdAt", sortType: "desc" };
  if (sortBy === "Oldest") return { sortKey: "createdAt", sortType: "asc" };
  return { sortKey: "name", sortType: "asc" };
}

async function fetchPage(tab: ActiveTab, params: ListParams): Promise<RecordingsPage> {
  const answer = await getFetcherForTab(tab)(params);
  return { items: answer.data.list.map(formatView), total: answer.data.metadata.total };
}

// Three more attempts, as the query client does by default; none once the user is signed out.
export function retryUnlessSignedOut(failureCount: number, error: Error): boolean {
  return !isSignedOutError(error) && failureCount < 3;
}

function firstPageQuery(tab: ActiveTab, key: string, sortBy: SortBy, pageSize: number) {
  const params: ListParams = { limit: pageSize, skip: 0, key, ...sortPair(sortBy) };
  return {
    queryKey: ["recordings", tab, params],
    queryFn: () => fetchPage(tab, params),
    staleTime: FIVE_MINUTES,
    gcTime: FIVE_MINUTES,
  };
}

export function useRecordingsQuery({
  activeTab,
  key,
  sortBy,
  pageIndex,
  pageSize,
}: {
  activeTab: ActiveTab;
  key: string;
  sortBy: SortBy;
  pageIndex: number;
  pageSize: number;
}) {
  const params: ListParams = { limit: pageSize, skip: pageIndex * pageSize, key, ...sortPair(sortBy) };
  return useQuery({
    queryKey: ["recordings", activeTab, params],
    queryFn: () => fetchPage(activeTab, params),
    staleTime: FIVE_MINUTES,
    gcTime: FIVE_MINUTES,
    placeholderData: keepPreviousData,
    retry: retryUnlessSignedOut,
  });
}

export function useRecordingsTotals({ key, sortBy, pageSize }: { key: string; sortBy: SortBy; pageSize: number }) {
  const results = useQueries({
    queries: TABS.map((tab) => ({
      ...firstPageQuery(tab, key, sortBy, pageSize),
      placeholderData: keepPreviousData,
      retry: retryUnlessSignedOut,
    })),
  });
  const totals: TotalsResult = { all: 0, mine: 0, shared: 0 };
  TABS.forEach((tab, i) => {
    totals[tab] = results[i].data?.total ?? 0;
  });
  return { totals, isLoading: results.some((result) => result.isLoading) };
}

// Once per mount: the first page of every tab, with the values of that moment.
export function usePrefetchRecordings({ key, sortBy, pageSize }: { key: string; sortBy: SortBy; pageSize: number }) {
  const queryClient = useQueryClient();
  const done = useRef(false);
  useEffect(() => {
    if (done.current) return;
    done.current = true;
    for (const tab of TABS) {
      const query = firstPageQuery(tab, key, sortBy, pageSize);
      console.log("Prefetching recordings:", JSON.stringify(query.queryKey));
      void queryClient.prefetchQuery(query);
    }
  }, [queryClient, key, sortBy, pageSize]);
}

// Marks every cached recording list stale, so that a list shown now or later is fetched anew; the
// lists on screen are refetched without waiting for them.
export function useRefreshRecordings(): () => void {
  const queryClient = useQueryClient();
  return useCallback(() => void queryClient.invalidateQueries({ queryKey: ["recordings"] }), [queryClient]);
}
