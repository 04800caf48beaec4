import { useQueryClient } from "@tanstack/react-query";
import { createFile as requestCreateFile, deleteFile as requestDeleteFile } from "@/services/summary/file";
import { useReportedMutation } from "./useReportedMutation";

export function useFiles() {
  const queryClient = useQueryClient();
  // The lists are refreshed without waiting for them.
  const refreshRecordings = () => void queryClient.invalidateQueries({ queryKey: ["recordings"] });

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
