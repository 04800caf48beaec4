import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import { useMemo } from "react";
import { createFolder as requestCreateFolder, getFolders } from "@/services/summary/folder";
import { FIVE_MINUTES, retryUnlessSignedOut } from "./useRecordings";
import { useSignOutWhenSignedOut } from "./useSignOutWhenSignedOut";
import { useReportedMutation } from "./useReportedMutation";

export interface UseFoldersQueryParams {
  key: string;
  parentId?: string;
  level?: number;
  sortKey: "createdAt" | "name";
  sortType: "DESC" | "ASC";
  pageIndex: number;
  pageSize: number;
}

export interface CreateFolderInput {
  name: string;
  parentId?: string;
}

export function useFoldersQuery({ key, parentId, level, sortKey, sortType, pageIndex, pageSize }: UseFoldersQueryParams) {
  const params = useMemo(
    () => ({ limit: pageSize, skip: pageIndex * pageSize, key, parentId, level, sortKey, sortType }),
    [pageSize, pageIndex, key, parentId, level, sortKey, sortType],
  );
  const query = useQuery({
    queryKey: ["folders", params],
    queryFn: async () => {
      // The service has no sort key; it is part of the cache key only.
      const { sortKey: _unused, ...request } = params;
      const answer = await getFolders(request);
      return { items: answer.data.list, total: answer.data.metadata.total, metadata: answer.data.metadata };
    },
    staleTime: FIVE_MINUTES,
    gcTime: FIVE_MINUTES,
    placeholderData: keepPreviousData,
    retry: retryUnlessSignedOut,
  });
  useSignOutWhenSignedOut(query.error);
  return query;
}

export function useCreateFolder() {
  const queryClient = useQueryClient();
  const mutation = useReportedMutation({
    mutationFn: (input: CreateFolderInput) => requestCreateFolder(input),
    success: () => ({ title: "Folder created", description: "Folder has been created." }),
    failure: "Failed to create folder",
    // The creation resolves once the folder lists on screen have been refetched, however that ends.
    then: () => queryClient.invalidateQueries({ queryKey: ["folders"] }).catch(() => undefined),
  });
  return { createFolder: mutation.mutateAsync, isCreating: mutation.isPending };
}
