// Types of the fake services for TypeScript tests; see server.mjs for the routes and control API.
export interface FakeServices {
  port: number;
  /** "http://127.0.0.1:<port>" */
  url: string;
  /** Every request received so far, oldest first (the records of GET /_fake/requests). */
  requests(): Array<Record<string, unknown>>;
  close(): Promise<void>;
}

export function startFakeServices(options?: { port?: number }): Promise<FakeServices>;
