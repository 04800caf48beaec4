import { ChevronDown, ChevronRight, Search } from "lucide-react";
import { FilterIcon, FolderPlusIcon1, GridIcon, ParagraphIcon } from "@/components/icons";
import type { ActiveTab, SortBy } from "@/hooks/useRecordings";
import { cn } from "@/lib/utils";

export type Layout = "list" | "grid";

const TAB_LABELS: Array<[ActiveTab, string]> = [
  ["all", "All"],
  ["mine", "Mine"],
  ["shared", "Shared with me"],
];

const SORT_CHOICES: SortBy[] = ["Newest", "Oldest", "Name"];

interface RecordingListHeaderProps {
  activeTab: ActiveTab;
  setActiveTab: (tab: ActiveTab) => void;
  isSortOpen: boolean;
  setIsSortOpen: (open: boolean) => void;
  sortBy: SortBy;
  setSortBy: (sortBy: SortBy) => void;
  layout: Layout;
  setLayout: (layout: Layout) => void;
  searchKey: string;
  setSearch: (text: string) => void;
  counts: { all: number; mine: number; shared: number };
}

export function RecordingListHeader({
  activeTab,
  setActiveTab,
  isSortOpen,
  setIsSortOpen,
  sortBy,
  setSortBy,
  layout,
  setLayout,
  searchKey,
  setSearch,
  counts,
}: RecordingListHeaderProps) {
  const layoutButton = (which: Layout, label: string, Icon: typeof GridIcon) => (
    <button
      type="button"
      aria-label={label}
      aria-pressed={layout === which}
      onClick={() => setLayout(which)}
      className={cn("rounded-md p-2", layout === which ? "bg-gray-100 text-gray-900" : "text-gray-600")}
    >
      <Icon className="h-5 w-5" />
    </button>
  );

  return (
    <div className="flex flex-col gap-4 md:flex-row md:items-center md:justify-between">
      <div className="flex items-center gap-3">
        <h1 className="text-3xl font-bold text-gray-900">Dashboard</h1>
        <button type="button" aria-label="Create folder" className="rounded-md p-1 text-gray-700 hover:bg-gray-100">
          <FolderPlusIcon1 className="h-6 w-6" />
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-4">
        <div role="tablist" className="flex items-center gap-5">
          {TAB_LABELS.map(([tab, label]) => {
            const active = tab === activeTab;
            return (
              <button
                key={tab}
                type="button"
                role="tab"
                aria-selected={active}
                onClick={() => setActiveTab(tab)}
                className="relative flex items-center gap-2 pb-2"
              >
                <span className={cn("text-sm font-medium", active ? "text-gray-900" : "text-gray-600 hover:text-gray-900")}>
                  {label}
                </span>
                <span
                  className={cn(
                    "flex h-6 items-center rounded-lg px-2 text-xs",
                    active ? "bg-[#1C252E] text-white" : "bg-[#E5E7E9] text-[#637381]",
                  )}
                >
                  {counts[tab]}
                </span>
                {active && <span className="absolute right-0 bottom-0 left-0 h-0.5 rounded-full bg-gray-900" />}
              </button>
            );
          })}
        </div>
        <div className="relative">
          <button
            type="button"
            aria-haspopup="listbox"
            aria-expanded={isSortOpen}
            onClick={() => setIsSortOpen(!isSortOpen)}
            className="flex items-center gap-2 rounded-md px-2 py-2 text-sm text-gray-700 hover:bg-gray-100"
          >
            <FilterIcon className="h-4 w-4" />
            <span className="hidden sm:inline">
              Sort By: <span className="font-medium text-gray-900">{sortBy}</span>
            </span>
            <ChevronDown className="h-4 w-4" />
          </button>
          {isSortOpen && (
            <ul
              role="listbox"
              aria-label="Sort by"
              className="absolute right-0 z-20 mt-2 w-44 rounded-[10px] border border-gray-200 bg-white py-1 shadow-lg"
            >
              {SORT_CHOICES.map((choice) => (
                <li
                  key={choice}
                  role="option"
                  aria-selected={choice === sortBy}
                  onClick={() => {
                    setSortBy(choice);
                    setIsSortOpen(false);
                  }}
                  className={cn(
                    "flex cursor-pointer items-center justify-between px-3 py-2 text-sm hover:bg-gray-50",
                    choice === sortBy ? "text-gray-900" : "text-gray-700",
                  )}
                >
                  {choice}
                  {choice === sortBy && <ChevronRight className="h-4 w-4 opacity-70" />}
                </li>
              ))}
            </ul>
          )}
        </div>
        <div className="flex items-center gap-1">
          {layoutButton("list", "List layout", ParagraphIcon)}
          {layoutButton("grid", "Grid layout", GridIcon)}
        </div>
        <div className="relative w-full md:w-64">
          <Search className="pointer-events-none absolute top-1/2 left-3 h-4 w-4 -translate-y-1/2 text-gray-400" />
          <input
            type="text"
            value={searchKey}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search..."
            aria-label="Search"
            className="w-full rounded-lg border border-gray-200 bg-white py-2 pr-3 pl-9 text-sm focus:ring-2 focus:ring-blue-500 focus:outline-none"
          />
        </div>
      </div>
    </div>
  );
}
