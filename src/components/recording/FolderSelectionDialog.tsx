import { useEffect, useState } from "react";
import { BsFolderFillIcon } from "@/components/icons";
import { Pagination } from "@/components/ui/Pagination";
import { useFoldersQuery } from "@/hooks/useFolders";
import type { FolderItem } from "@/types/folder";
import type { RecordingView } from "@/types/recordings/recording-list-view";
import { CreateFolderDialog } from "./CreateFolderDialog";
import { DialogOverlay } from "./DialogOverlay";

const FOLDER_PAGE_SIZE = 10;

// "31 October 2025"; a value that is no date shows as it is.
export function folderDate(updatedAt: string): string {
  const date = new Date(updatedAt);
  if (Number.isNaN(date.getTime())) return String(updatedAt ?? "");
  return date.toLocaleDateString("en-GB", { day: "2-digit", month: "long", year: "numeric" });
}

interface FolderSelectionDialogProps {
  selectedRecording: RecordingView | null;
  isOpen: boolean;
  onClose: () => void;
  onSelectFolder: (recording: RecordingView | null, folder: FolderItem) => void;
}

export function FolderSelectionDialog({ selectedRecording, isOpen, onClose, onSelectFolder }: FolderSelectionDialogProps) {
  const [pageIndex, setPageIndex] = useState(0);
  const [isCreateOpen, setIsCreateOpen] = useState(false);
  const { data, isLoading, error } = useFoldersQuery({
    key: "",
    pageIndex,
    pageSize: FOLDER_PAGE_SIZE,
    sortKey: "createdAt",
    sortType: "DESC",
    level: 0,
  });

  useEffect(() => {
    if (!isOpen) setPageIndex(0);
  }, [isOpen]);

  if (isOpen) console.log("Selected recording:", selectedRecording);

  return (
    <DialogOverlay
      label="Select a folder"
      heading="Select a folder to add this meeting to:"
      isOpen={isOpen}
      onClose={onClose}
      panelClassName="max-h-[90vh] max-w-3xl overflow-y-auto"
      before={
        <CreateFolderDialog
          isOpen={isCreateOpen}
          onClose={() => setIsCreateOpen(false)}
          onSuccess={(folder) => {
            console.log("Created folder:", folder);
            if (folder) setIsCreateOpen(false);
          }}
        />
      }
    >
      <div className="mt-5 max-h-96 space-y-3 overflow-y-auto">
        {isLoading && !data && <p className="text-sm text-gray-600">Loading folders...</p>}
        {error && <p className="text-sm text-red-600">Failed to load folders</p>}
        {!error &&
          data?.items.map((folder) => (
            <button
              key={folder.id}
              type="button"
              onClick={() => onSelectFolder(selectedRecording, folder)}
              className="flex w-full items-center justify-between rounded-lg border border-gray-200 bg-white p-2.5 text-left hover:bg-gray-50"
            >
              <span className="flex items-center gap-3">
                <span className="flex h-8 w-8 items-center justify-center">
                  <BsFolderFillIcon className="h-5 w-5 text-brand-text-icon-color" />
                </span>
                <span>
                  <span className="block font-medium">{folder.name}</span>
                  <span className="block text-xs text-gray-500">0 meeting(s)</span>
                </span>
              </span>
              <span className="text-xs text-gray-500 sm:text-sm">{folderDate(folder.updatedAt)}</span>
            </button>
          ))}
      </div>
      <div className="mt-2 flex justify-center pt-2">
        <Pagination
          total={data?.total ?? 0}
          pageIndex={pageIndex}
          pageSize={FOLDER_PAGE_SIZE}
          isLoading={isLoading}
          showPageSize={false}
          onPageIndexChange={setPageIndex}
          onPageSizeChange={() => {}}
          className="mt-0"
        />
      </div>
      <div className="mt-6 flex justify-end gap-3 border-t border-gray-200 pt-6">
        <button type="button" onClick={onClose} className="rounded-lg bg-gray-100 px-4 py-2 font-medium hover:bg-gray-200">
          CANCEL
        </button>
        <button
          type="button"
          onClick={() => setIsCreateOpen(true)}
          className="rounded-lg bg-brand-primary px-4 py-2 font-medium text-black shadow-sm hover:bg-brand-primary-hover hover:shadow-md"
        >
          CREATE NEW FOLDER
        </button>
      </div>
    </DialogOverlay>
  );
}
