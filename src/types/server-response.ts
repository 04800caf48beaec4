// Envelopes of the summary service's answers; keys not named here are carried along unread.

export interface ServerResponse<T> {
  data: T;
}

export interface PaginatedList<T> {
  list: T[];
  metadata: { total: number; [key: string]: unknown };
}

export interface PaginatedResponse<T> {
  data: PaginatedList<T>;
}
