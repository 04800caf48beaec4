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
// through which it answers calls and delivers events. A call's arguments cross as JSON text: as a
// string, or for a large call as that text's UTF-8 bytes, which the shell receives apart from its
// script messages. `post` takes the bytes before it returns: the page writes the next text there.
export interface ShellIpc {
  post(message: { id: number; cmd: string; args: string | Uint8Array }): void;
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
// Sent by the shell when the window is to close while a recording runs; the window stays open
// until the page answers with `answerWindowClose`. A page that has not said it asks is not waited
// for: the next close request closes the window.
export const WINDOW_CLOSE_REQUESTED_EVENT = "window-close-requested";

// Arguments as JSON text, as JSON.stringify writes them, with bytes written fast: a Uint8Array,
// and a long array of whole numbers 0..255, become a JSON array of numbers. Callers with bytes
// (video chunks) should pass them as Uint8Array, or a list of them; the native side reads such an
// array as bytes. Throws for what JSON cannot hold (cycles, BigInt) or nesting too deep to walk.
export function argsText(args: unknown): string {
  const out = argsWriter(args);
  const text = out.text();
  out.release();
  return text;
}

function argsWriter(args: unknown): TextWriter {
  const out = new TextWriter();
  if (!writeJson(out, args, "", new Set())) out.ascii("null");
  return out;
}

// Calls whose argument text is at least this long cross as bytes: for the shell that costs a
// request instead of a script message, and saves the web view's slow passing of long strings.
const LARGE_CALL_BYTES = 64 * 1024;

// Arrays at least this long are checked for bytes before they are written item by item.
const BYTE_LIST_MIN_LENGTH = 1024;
const encoder = new TextEncoder();
const decoder = new TextDecoder();
// ASCII decodes the same as Latin-1, and the web view decodes Latin-1 far faster than UTF-8.
const asciiDecoder = new TextDecoder("latin1");
// The text of every byte value with the comma after it ("0,", "1,", ... "255,"), four places per
// value, and each text's length.
const BYTE_TEXTS = new Uint8Array(256 * 4);
const BYTE_TEXT_LENGTHS = new Uint8Array(256);
for (let n = 0; n < 256; n++) {
  const text = encoder.encode(`${n},`);
  BYTE_TEXTS.set(text, n * 4);
  BYTE_TEXT_LENGTHS[n] = text.length;
}

// The room of the last large text, for the next: a hand-over writes batch after batch of the same
// size, and each new buffer of that size costs the page a garbage collection sooner.
let spare: Uint8Array<ArrayBuffer> | undefined;
const SPARE_MAX_BYTES = 64 * 1024 * 1024;

class TextWriter {
  private buffer = new Uint8Array(1024);
  private length = 0;
  private asciiOnly = true;

  private reserve(extra: number) {
    if (this.length + extra <= this.buffer.length) return;
    const needed = Math.max(this.buffer.length * 2, this.length + extra);
    let grown: Uint8Array<ArrayBuffer>;
    if (spare && spare.length >= needed) {
      grown = spare;
      spare = undefined;
    } else {
      grown = new Uint8Array(needed);
    }
    grown.set(this.buffer.subarray(0, this.length));
    this.buffer = grown;
  }

  // Done with the text: its room may serve the next one.
  release() {
    if (this.buffer.length > LARGE_CALL_BYTES && this.buffer.length <= SPARE_MAX_BYTES) spare = this.buffer;
    this.buffer = new Uint8Array(0);
    this.length = 0;
  }

  // Text known to be ASCII.
  ascii(text: string) {
    this.reserve(text.length);
    for (let i = 0; i < text.length; i++) this.buffer[this.length++] = text.charCodeAt(i);
  }

  unicode(text: string) {
    this.reserve(text.length * 3);
    const written = encoder.encodeInto(text, this.buffer.subarray(this.length)).written;
    this.length += written;
    if (written !== text.length) this.asciiOnly = false;
  }

  bytes(items: ArrayLike<number>) {
    this.reserve(items.length * 4 + 2);
    const buffer = this.buffer;
    let at = this.length;
    buffer[at++] = 0x5b; // [
    // All four places are written; the next value's text starts where this one's ends.
    for (let i = 0; i < items.length; i++) {
      const value = items[i];
      const from = value * 4;
      buffer[at] = BYTE_TEXTS[from];
      buffer[at + 1] = BYTE_TEXTS[from + 1];
      buffer[at + 2] = BYTE_TEXTS[from + 2];
      buffer[at + 3] = BYTE_TEXTS[from + 3];
      at += BYTE_TEXT_LENGTHS[value];
    }
    if (items.length > 0) at--; // the last comma
    buffer[at++] = 0x5d; // ]
    this.length = at;
  }

  mark(): number {
    return this.length;
  }

  reset(mark: number) {
    this.length = mark;
  }

  size(): number {
    return this.length;
  }

  // The text's UTF-8 bytes, without a copy.
  utf8(): Uint8Array {
    return this.buffer.subarray(0, this.length);
  }

  text(): string {
    return (this.asciiOnly ? asciiDecoder : decoder).decode(this.utf8());
  }
}

function isByteList(items: unknown[]): boolean {
  if (items.length < BYTE_LIST_MIN_LENGTH) return false;
  for (const item of items) if (typeof item !== "number" || !(item >= 0 && item <= 255) || item % 1 !== 0) return false;
  return true;
}

// Writes one value as JSON.stringify would; false where it writes nothing (undefined, functions).
function writeJson(out: TextWriter, value: unknown, key: string, open: Set<object>): boolean {
  if (value !== null && (typeof value === "object" || typeof value === "bigint")) {
    const toJSON = (value as { toJSON?: unknown }).toJSON;
    if (typeof toJSON === "function") value = toJSON.call(value, key);
  }
  if (value instanceof Number || value instanceof String || value instanceof Boolean) value = value.valueOf();
  switch (typeof value) {
    case "string":
      out.unicode(JSON.stringify(value));
      return true;
    case "number":
      out.ascii(Number.isFinite(value) ? String(value) : "null");
      return true;
    case "boolean":
      out.ascii(value ? "true" : "false");
      return true;
    case "bigint":
      throw new TypeError("a BigInt cannot be written as JSON");
    case "object":
      break;
    default:
      return false;
  }
  if (value === null) {
    out.ascii("null");
    return true;
  }
  if (value instanceof Uint8Array) {
    out.bytes(value);
    return true;
  }
  if (open.has(value)) throw new TypeError("the arguments hold a cycle");
  open.add(value);
  if (Array.isArray(value)) {
    if (isByteList(value)) {
      out.bytes(value as number[]);
    } else {
      out.ascii("[");
      value.forEach((item, index) => {
        if (index > 0) out.ascii(",");
        if (!writeJson(out, item, String(index), open)) out.ascii("null");
      });
      out.ascii("]");
    }
  } else {
    out.ascii("{");
    let first = true;
    for (const [name, item] of Object.entries(value)) {
      const mark = out.mark();
      if (!first) out.ascii(",");
      out.unicode(JSON.stringify(name));
      out.ascii(":");
      if (writeJson(out, item, name, open)) first = false;
      else out.reset(mark);
    }
    out.ascii("}");
  }
  open.delete(value);
  return true;
}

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
        let out: TextWriter;
        let wire: string | Uint8Array;
        try {
          out = argsWriter(args);
          wire = out.size() >= LARGE_CALL_BYTES ? out.utf8() : out.text();
        } catch (error) {
          // What cannot cross as JSON fails like any other argument the native side refuses.
          reject(`invalid arguments for command \`${cmd}\`: ${error instanceof Error ? error.message : String(error)}`);
          return;
        }
        const id = nextId++;
        pending.set(id, { resolve, reject });
        try {
          ipc.post({ id, cmd, args: wire });
        } catch (error) {
          pending.delete(id);
          reject(error instanceof Error ? error.message : String(error));
        } finally {
          out.release();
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

// Listeners for the page's whole life, registered again with every transport; `fresh` hears of a
// new transport first.
interface LifelongListener {
  event: string;
  handler: (message: EventMessage) => void;
  fresh?: () => void;
}
const lifelong: LifelongListener[] = [];

function listenLifelong({ event, handler, fresh }: LifelongListener) {
  fresh?.();
  listen(event, handler).catch((error) => console.error(`Failed to listen for ${event}:`, error));
}

export function setTransport(next: Transport): void {
  transport = next;
  handlers.clear();
  handlerOfListener.clear();
  next.onEvent(deliverEvent);
  for (const listener of lifelong) listenLifelong(listener);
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

// Listens to `event` for as long as the page lives, whatever transport carries it; `fresh` is
// called before each transport's listener is registered (what the last one owed will not come).
export function listenForever<T>(event: string, handler: (e: EventMessage<T>) => void, fresh?: () => void): void {
  const listener = { event, handler: handler as (message: EventMessage) => void, fresh };
  lifelong.push(listener);
  if (transport) listenLifelong(listener);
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

// The answer to a close request: close the window now, keep it open (the next request asks
// again), or "asking": the question is up, and further close requests only put it forward.
export function answerWindowClose(answer: boolean | "asking"): Promise<void> {
  return invoke<void>("answer_window_close", answer === "asking" ? { close: false, asking: true } : { close: answer });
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
