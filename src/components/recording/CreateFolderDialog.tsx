import { useEffect, useRef, useState } from "react";
import { useCreateFolder } from "@/hooks/useFolders";
import { cn } from "@/lib/utils";
import type { FolderDetail } from "@/types/folder";
import { DialogOverlay } from "./DialogOverlay";

export const MAX_FOLDER_NAME = 120;

// The first rule the name breaks, or null.
export function folderNameError(name: string): string | null {
  if (name.length === 0) return "Folder name is required";
  if (name.length > MAX_FOLDER_NAME) return "Max 120 characters";
  if (name.trim().length === 0) return "Folder name cannot be empty";
  return null;
}

interface CreateFolderDialogProps {
  isOpen: boolean;
  onClose: () => void;
  onSuccess: (folder: FolderDetail | undefined) => void;
}

export function CreateFolderDialog({ isOpen, onClose, onSuccess }: CreateFolderDialogProps) {
  const { createFolder } = useCreateFolder();
  const [name, setName] = useState("");
  const [touched, setTouched] = useState(false);
  const [isSubmitting, setIsSubmitting] = useState(false);
  // Counts the closings: the answer of a creation started before the last one touches nothing.
  const closings = useRef(0);

  useEffect(() => {
    if (isOpen) return;
    closings.current += 1;
    setName("");
    setTouched(false);
    setIsSubmitting(false);
  }, [isOpen]);

  if (!isOpen) return null;

  const error = folderNameError(name);

  const submit = async () => {
    if (folderNameError(name) !== null || isSubmitting) return;
    const opening = closings.current;
    setIsSubmitting(true);
    try {
      const answer = await createFolder({ name: name.trim() });
      console.log("Folder created:", answer);
      if (closings.current === opening) onSuccess(answer?.data);
    } catch {
      // The hook's toast has reported it; the dialog keeps the typed name.
    } finally {
      if (closings.current === opening) setIsSubmitting(false);
    }
  };

  return (
    <DialogOverlay
      label="Create folder"
      heading="Your organization superpower starts with a Folder 💪"
      isOpen
      onClose={onClose}
      closeDisabled={isSubmitting}
      panelClassName="max-w-lg"
    >
      <label className="mt-5 block text-sm font-medium text-gray-700" htmlFor="folder-name">
        Folder's name
      </label>
      <input
        id="folder-name"
        type="text"
        value={name}
        disabled={isSubmitting}
        onChange={(event) => {
          setName(event.target.value);
          setTouched(true);
        }}
        placeholder="Enter folder name"
        className="mt-2 w-full rounded-lg border border-gray-300 px-4 py-3 focus:ring-2 focus:ring-blue-500 focus:outline-none"
      />
      {touched && error && <p className="mt-2 text-sm text-red-600">{error}</p>}
      <div className="mt-6 flex justify-end gap-3">
        <button
          type="button"
          disabled={isSubmitting}
          onClick={onClose}
          className="rounded-lg bg-gray-100 px-4 py-2 font-medium hover:bg-gray-200"
        >
          CANCEL
        </button>
        <button
          type="button"
          disabled={error !== null || isSubmitting}
          onClick={() => void submit()}
          className={cn(
            "rounded-lg bg-brand-primary px-4 py-2 font-medium text-black hover:bg-brand-primary-hover",
            "disabled:cursor-not-allowed disabled:opacity-60",
          )}
        >
          {isSubmitting ? "ADDING..." : "ADD"}
        </button>
      </div>
    </DialogOverlay>
  );
}
