import { useMutation, type MutationFunction, type MutationKey } from "@tanstack/react-query";
import type { Toast } from "@/components/ui/toast";
import { useToast } from "@/components/ui/toast-provider";
import { useSignOutWhenSignedOut } from "./useSignOutWhenSignedOut";

type Notice = Omit<Toast, "id" | "type">;

interface ReportedMutation<TData, TVariables> {
  mutationKey?: MutationKey;
  mutationFn: MutationFunction<TData, TVariables>;
  // The success toast for these variables.
  success: (variables: TVariables) => Notice;
  // The title of the error toast; its description is the failure's message.
  failure: string;
  // What follows the success toast (cache invalidation); the write waits for it when it returns a promise.
  then?: () => Promise<unknown> | void;
}

// A server write that reports its outcome in a toast; a failure still rejects for its caller.
export function useReportedMutation<TData, TVariables>({
  mutationKey,
  mutationFn,
  success,
  failure,
  then,
}: ReportedMutation<TData, TVariables>) {
  const { addToast } = useToast();
  const signOutIfNeeded = useSignOutWhenSignedOut();
  return useMutation({
    mutationKey,
    mutationFn,
    onSuccess: async (_data, variables) => {
      addToast({ type: "success", ...success(variables) });
      await then?.();
    },
    onError: (error) => {
      const description = error instanceof Error && error.message ? error.message : "Unknown error occurred";
      addToast({ type: "error", title: failure, description });
      signOutIfNeeded(error);
    },
  });
}
