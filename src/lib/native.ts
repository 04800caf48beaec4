// The page's one way into native code: commands, events, the message dialog, the browser and
// deep links. Everything goes through one transport, which tests replace with a fake.

export type UnlistenFn = () => void;

export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface Transport {
  // One call into the shell: resolves with the JSON answer, rejects with the error text (a string).
  call(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  // The shell hands every event delivery to this callback (handler id = the local id that
  // `plugin:event|listen` was given).
  onEvent(deliver: (handlerId: number, message: EventMessage) => void): void;
}

// What the window shell puts on the page before any page script runs, and the two functions
// through which it answers calls and delivers events.
export interface ShellIpc {
  post(message: { id: number; cmd: string; args: Record<string, unknown> }): void;
}
type AnswerFn = (id: number, ok: boolean, value: unknown) => void;
type EventFn = (handlerId: number, message: EventMessage) => void;

declare global {
  interface Window {
    __VELMORA_IPC__?: ShellIpc;
    __VELMORA_ANSWER__?: AnswerFn;
    __VELMORA_EVENT__?: EventFn;
  }
}

export const DEEP_LINK_EVENT = "deep-link://new-url";

// The transport of the real window: posts through the shell's channel and keeps the pending
// calls until the shell answers each one.
export function shellTransport(target: Window = window): Transport {
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (reason: string) => void }>();
  let nextId = 1;
  let deliver: EventFn = () => {};
  target.__VELMORA_ANSWER__ = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(typeof value === "string" ? value : String(value));
  };
  target.__VELMORA_EVENT__ = (handlerId, message) => deliver(handlerId, message);
  return {
    call(cmd, args) {
      const ipc = target.__VELMORA_IPC__;
      if (!ipc) return Promise.reject("The native shell is not available");
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          ipc.post({ id, cmd, args });
        } catch (error) {
          pending.delete(id);
          reject(error instanceof Error ? error.message : String(error));
        }
      });
    },
    onEvent(callback) {
      deliver = callback;
    },
  };
}

let transport: Transport | undefined;
const handlers = new Map<number, (message: EventMessage) => void>();
// Listener id given by the shell -> local handler id, so that `unlisten` drops the handler too.
const handlerOfListener = new Map<number, number>();
let nextHandler = 1;

function deliverEvent(handlerId: number, message: EventMessage) {
  handlers.get(handlerId)?.(message);
}

export function setTransport(next: Transport): void {
  transport = next;
  handlers.clear();
  handlerOfListener.clear();
  next.onEvent(deliverEvent);
}

function currentTransport(): Transport {
  if (!transport) setTransport(shellTransport());
  return transport as Transport;
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return currentTransport().call(cmd, args) as Promise<T>;
}

export async function listen<T>(event: string, handler: (e: EventMessage<T>) => void): Promise<UnlistenFn> {
  currentTransport();
  const local = nextHandler++;
  handlers.set(local, handler as (message: EventMessage) => void);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: { kind: "Any" }, handler: local });
  } catch (error) {
    handlers.delete(local);
    throw error;
  }
  handlerOfListener.set(eventId, local);
  return () => {
    // The handler stops at once; the shell forgets the listener when the call arrives.
    unlisten(event, eventId).catch(() => {});
  };
}

export function unlisten(event: string, eventId: number): Promise<void> {
  const local = handlerOfListener.get(eventId);
  if (local !== undefined) {
    handlers.delete(local);
    handlerOfListener.delete(eventId);
  }
  return invoke<void>("plugin:event|unlisten", { event, eventId });
}

export function message(
  text: string,
  options: { title?: string; kind?: "info" | "warning" | "error" } = {},
): Promise<void> {
  return invoke<void>("plugin:dialog|message", { message: text, title: options.title, kind: options.kind });
}

export function openUrl(url: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", { url });
}

// Links opened with the application's scheme, as the shell's deep-link service reports them.
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(DEEP_LINK_EVENT, (e) => handler(e.payload));
}

// The access token in the system's secret store, kept by the shell. Reading answers null when
// nothing is stored or no store answers; writing answers whether the store kept the token.
export function readStoredToken(): Promise<string | null> {
  return invoke<string | null>("plugin:token-store|read");
}

export function writeStoredToken(token: string): Promise<boolean> {
  return invoke<boolean>("plugin:token-store|write", { token });
}

export function clearStoredToken(): Promise<void> {
  return invoke<void>("plugin:token-store|clear");
}
