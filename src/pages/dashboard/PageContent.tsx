import { useEffect, useRef, useState, type ComponentType } from "react";
import { ClockIcon, ParticipantIcon, UserCheckedIcon, UserSummaryIcon, type IconProps } from "@/components/icons";
import { EmptyRecording } from "@/components/recording/EmptyRecording";
import { FolderSelectionDialog } from "@/components/recording/FolderSelectionDialog";
import { RecordingCard } from "@/components/recording/RecordingCard";
import { RecordingItem } from "@/components/recording/RecordingItem";
import { RecordingListHeader, type Layout } from "@/components/recording/RecordingListHeader";
import { Pagination } from "@/components/ui/Pagination";
import { useFiles } from "@/hooks/useFiles";
import {
  useRecordingsQuery,
  usePrefetchRecordings,
  useRecordingsTotals,
  type ActiveTab,
  type SortBy,
} from "@/hooks/useRecordings";
import { useSignOutWhenSignedOut } from "@/hooks/useSignOutWhenSignedOut";
import type { FolderItem } from "@/types/folder";
import type { RecordingView } from "@/types/recordings/recording-list-view";

export const SEARCH_DELAY_MS = 300;

// The last page that still has items, for a page that came back empty.
export function lastPageWithItems(total: number, pageSize: number): number {
  return total <= 0 ? 0 : Math.ceil(total / pageSize) - 1;
}

export function ColumnHeader({ icon: Icon, label }: { icon: ComponentType<IconProps>; label: string }) {
  return (
    <div className="flex items-center gap-2 text-sm font-medium text-gray-600">
      <Icon className="h-4 w-4" />
      <span>{label}</span>
    </div>
  );
}

export function PageContent() {
  const [activeTab, setActiveTab] = useState<ActiveTab>("all");
  const [sortBy, setSortBy] = useState<SortBy>("Newest");
  const [layout, setLayout] = useState<Layout>("list");
  const [searchKey, setSearchKey] = useState("");
  const [debouncedKey, setDebouncedKey] = useState("");
  const [isSortOpen, setIsSortOpen] = useState(false);
  const [pageSize, setPageSize] = useState(9);
  const [pageIndex, setPageIndex] = useState(0);
  const [selectedRecording, setSelectedRecording] = useState<RecordingView | null>(null);
  const [isFolderSelectionDialogOpen, setIsFolderSelectionDialogOpen] = useState(false);
  const [openTagRecordingId, setOpenTagRecordingId] = useState<string | null>(null);
  const assigning = useRef(false);
  const removing = useRef(false);

  const page = useRecordingsQuery({ activeTab, key: debouncedKey, sortBy, pageIndex, pageSize });
  const { totals } = useRecordingsTotals({ key: debouncedKey, sortBy, pageSize });
  usePrefetchRecordings({ key: debouncedKey, sortBy, pageSize });
  const { createFile, deleteFile } = useFiles();
  useSignOutWhenSignedOut(page.error);

  useEffect(() => {
    const timer = setTimeout(() => setDebouncedKey(searchKey.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchKey]);

  useEffect(() => setPageIndex(0), [activeTab, sortBy, searchKey]);

  const items = page.data?.items ?? [];
  const total = page.data?.total ?? 0;

  // A page past the end (after removals elsewhere) moves to the last page that has items.
  const pastTheEnd = !page.isPlaceholderData && page.data !== undefined && items.length === 0 && pageIndex > 0;
  useEffect(() => {
    if (pastTheEnd) setPageIndex(Math.min(pageIndex - 1, lastPageWithItems(total, pageSize)));
  }, [pastTheEnd, pageIndex, total, pageSize]);

  const assign = async (recording: RecordingView | null, folder: FolderItem) => {
    if (assigning.current || !recording) return;
    assigning.current = true;
    try {
      await createFile({ recordingId: recording.id, folderId: folder.id });
      setIsFolderSelectionDialogOpen(false);
    } catch {
      // The hook's toast has reported it; the dialog stays open.
    } finally {
      assigning.current = false;
    }
  };

  const removeFromFolder = async (fileId: string) => {
    if (removing.current) return;
    removing.current = true;
    try {
      await deleteFile(fileId);
    } catch {
      // The hook's toast has reported it.
    } finally {
      removing.current = false;
    }
  };

  const chooseFolder = (recording: RecordingView) => {
    setSelectedRecording(recording);
    setIsFolderSelectionDialogOpen(true);
  };

  const entryProps = (item: RecordingView) => ({
    item,
    onSelectFolder: chooseFolder,
    onRemoveFolderFromRecording: removeFromFolder,
    isTagPopoverOpen: openTagRecordingId === item.id,
    onToggleTagPopover: setOpenTagRecordingId,
  });

  const errorLine = page.error && (
    <p className="px-6 py-4 text-sm text-red-600">Error: {page.error.message}</p>
  );

  let body;
  if (page.isLoading) {
    body = <p className="px-6 py-4 text-sm text-gray-600">Loading recordings...</p>;
  } else if (!page.error && items.length === 0) {
    body = <EmptyRecording />;
  } else {
    body = (
      <>
        {layout === "list" ? (
          <div className="relative z-[60] divide-y divide-gray-200 rounded-b-[14px] border border-t-0 border-gray-200 bg-white">
            {errorLine || items.map((item) => <RecordingItem key={item.id} {...entryProps(item)} />)}
          </div>
        ) : (
          errorLine || (
            <div className="grid grid-cols-1 gap-6 md:grid-cols-2 lg:grid-cols-3">
              {items.map((item) => (
                <RecordingCard key={item.id} {...entryProps(item)} />
              ))}
            </div>
          )
        )}
        <Pagination
          total={total}
          pageIndex={pageIndex}
          pageSize={pageSize}
          isLoading={page.isLoading}
          onPageIndexChange={setPageIndex}
          onPageSizeChange={setPageSize}
        />
      </>
    );
  }

  return (
    <div className="h-full overflow-y-auto px-4 py-6 sm:px-6 lg:px-8">
      {/* Above the list frame, so that the sort menu covers the rows. */}
      <div className="relative z-[70] mb-6">
        <RecordingListHeader
          activeTab={activeTab}
          setActiveTab={setActiveTab}
          isSortOpen={isSortOpen}
          setIsSortOpen={setIsSortOpen}
          sortBy={sortBy}
          setSortBy={setSortBy}
          layout={layout}
          setLayout={setLayout}
          searchKey={searchKey}
          setSearch={setSearchKey}
          counts={totals}
        />
      </div>
      <FolderSelectionDialog
        selectedRecording={selectedRecording}
        isOpen={isFolderSelectionDialogOpen}
        onClose={() => setIsFolderSelectionDialogOpen(false)}
        onSelectFolder={(recording, folder) => void assign(recording, folder)}
      />
      <div className="rounded-[14px] bg-white pb-4">
        {layout === "list" && (
          <div className="grid grid-cols-12 gap-4 rounded-t-[14px] border border-gray-200 bg-[#F4F6F8] px-4 py-3">
            <div className="col-span-1">
              <ColumnHeader icon={ClockIcon} label="When" />
            </div>
            <div className="col-span-8">
              <ColumnHeader icon={UserSummaryIcon} label="Meeting & Summary" />
            </div>
            <div className="col-span-2">
              <ColumnHeader icon={ParticipantIcon} label="Participants" />
            </div>
            <div className="col-span-1">
              <ColumnHeader icon={UserCheckedIcon} label="Owner" />
            </div>
          </div>
        )}
        {body}
      </div>
    </div>
  );
}
