import { createFile as requestCreateFile, deleteFile as requestDeleteFile } from "@/services/summary/file";
import { useRefreshRecordings } from "./useRecordings";
import { useReportedMutation } from "./useReportedMutation";

export function useFiles() {
  const refreshRecordings = useRefreshRecordings();

  const create = useReportedMutation({
    mutationFn: requestCreateFile,
    success: () => ({ title: "Assigned to folder", description: "Recording has been added to the folder." }),
    failure: "Failed to assign",
    then: refreshRecordings,
  });
  const remove = useReportedMutation({
    mutationFn: requestDeleteFile,
    success: () => ({ title: "Removed from folder", description: "Recording has been removed from the folder." }),
    failure: "Failed to remove",
    then: refreshRecordings,
  });

  return {
    createFile: create.mutateAsync,
    isCreating: create.isPending,
    deleteFile: remove.mutateAsync,
    isDeleting: remove.isPending,
  };
}
