import type { PaginatedResponse } from "@/types/server-response";

// Reading the service's answers: what the page shows comes through here, so that an item that is
// not the record it should be is left out instead of failing the page that draws it.

export type Reader<T> = (value: unknown) => T | null;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// An identity the page sends back in a path or a body.
export function isId(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

// The items of a list that `read` accepts, in order.
export function readList<T>(values: unknown[], read: Reader<T>): T[] {
  return values.map(read).filter((item): item is T => item !== null);
}

// One page of a list answer with its readable items. An answer without a list and a total is not
// this request's answer and fails with `failure`.
export function readPage<T>(answer: unknown, read: Reader<T>, failure: string): PaginatedResponse<T> {
  const data = isRecord(answer) ? answer.data : undefined;
  if (!isRecord(answer) || !isRecord(data) || !Array.isArray(data.list) || !isRecord(data.metadata)) {
    throw new Error(failure);
  }
  const { total } = data.metadata;
  if (typeof total !== "number" || !Number.isFinite(total)) throw new Error(failure);
  return { ...answer, data: { ...data, list: readList(data.list, read), metadata: { ...data.metadata, total } } };
}
