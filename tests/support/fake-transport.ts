// A stand-in for the window shell: records every call, answers from a table of handlers and
// delivers events to the listeners that the page registered through `plugin:event|listen`.
import type { EventMessage, Transport } from "../../src/lib/native";

export type FakeHandler = (args: Record<string, unknown>) => unknown;

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface Listener {
  event: string;
  handlerId: number;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export class FakeTransport implements Transport {
  readonly calls: RecordedCall[] = [];
  private readonly handlers = new Map<string, FakeHandler>();
  private readonly listeners = new Map<number, Listener>();
  private nextListener = 1;
  private deliver: (handlerId: number, message: EventMessage) => void = () => {};

  constructor(handlers: Record<string, FakeHandler> = {}) {
    for (const [cmd, handler] of Object.entries(handlers)) this.handlers.set(cmd, handler);
  }

  // Answers `cmd` with what `handler` returns; a thrown value or a rejection becomes the error text.
  on(cmd: string, handler: FakeHandler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  call(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const id = this.nextListener++;
      this.listeners.set(id, { event: String(args.event), handlerId: Number(args.handler) });
      return Promise.resolve(id);
    }
    if (cmd === "plugin:event|unlisten") {
      this.listeners.delete(Number(args.eventId));
      return Promise.resolve(null);
    }
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(`Command ${cmd} not found`);
    return Promise.resolve()
      .then(() => handler(args))
      .then(
        (value) => (value === undefined ? null : value),
        (error: unknown) => Promise.reject(errorText(error)),
      );
  }

  onEvent(deliver: (handlerId: number, message: EventMessage) => void): void {
    this.deliver = deliver;
  }

  // Delivers an event to every listener of `event`, at once.
  emit(event: string, payload: unknown): void {
    for (const [id, listener] of [...this.listeners]) {
      if (listener.event === event) this.deliver(listener.handlerId, { event, id, payload });
    }
  }

  listenerCount(event: string): number {
    return [...this.listeners.values()].filter((l) => l.event === event).length;
  }

  // Every call but the listeners' (the page registers some for its whole life with each transport).
  commands(): RecordedCall[] {
    return this.calls.filter((c) => !c.cmd.startsWith("plugin:event|"));
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}
