import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  argsText,
  invoke,
  listen,
  message,
  onOpenUrl,
  openUrl,
  setTransport,
  shellTransport,
  unlisten,
  type EventMessage,
} from "../../src/lib/native";
import { FakeTransport } from "../support/fake-transport";

let fake: FakeTransport;
beforeEach(() => {
  fake = new FakeTransport();
  setTransport(fake);
});

describe("invoke", () => {
  it("sends the name and arguments and resolves with the answer", async () => {
    fake.on("greet", (args) => `Hello, ${args.name}!`);
    await expect(invoke<string>("greet", { name: "Ada" })).resolves.toBe("Hello, Ada!");
    await expect(invoke("get_audio_level")).rejects.toBe("Command get_audio_level not found");
    expect(fake.calls).toEqual([
      { cmd: "greet", args: { name: "Ada" } },
      { cmd: "get_audio_level", args: {} },
    ]);
  });

  it("rejects with the shell's error text as a string", async () => {
    fake.on("start_system_audio_recording", () => {
      throw "Recording already in progress";
    });
    await expect(invoke("start_system_audio_recording")).rejects.toBe("Recording already in progress");
  });
});

describe("events", () => {
  it("routes each delivery to its own handler until it is unlistened", async () => {
    const a: EventMessage<unknown>[] = [];
    const b: unknown[] = [];
    const stopA = await listen("summarize-status", (e) => a.push(e));
    await listen("deep-link-received", (e) => b.push(e.payload));
    expect(fake.callsOf("plugin:event|listen")).toEqual([
      { event: "summarize-status", target: { kind: "Any" }, handler: expect.any(Number) },
      { event: "deep-link-received", target: { kind: "Any" }, handler: expect.any(Number) },
    ]);

    fake.emit("summarize-status", { status: "SUMMARIZING" });
    fake.emit("deep-link-received", ["velmora://x"]);
    expect(a).toEqual([{ event: "summarize-status", id: 1, payload: { status: "SUMMARIZING" } }]);
    expect(b).toEqual([["velmora://x"]]);

    stopA();
    expect(fake.callsOf("plugin:event|unlisten")).toEqual([{ event: "summarize-status", eventId: 1 }]);
    fake.emit("summarize-status", { status: "FAILED" });
    expect(a).toHaveLength(1);
    expect(fake.listenerCount("summarize-status")).toBe(0);
  });

  it("a delivery that arrives after unlisten reaches no handler", async () => {
    let deliver: (handlerId: number, m: EventMessage) => void = () => {};
    const sent: Record<string, unknown>[] = [];
    setTransport({
      call: (cmd, args) => {
        sent.push(args);
        return Promise.resolve(cmd === "plugin:event|listen" ? 5 : null);
      },
      onEvent: (d) => {
        deliver = d;
      },
    });
    const seen = vi.fn();
    await listen("auth-code-received", seen);
    const handlerId = Number(sent[0].handler);
    deliver(handlerId, { event: "auth-code-received", id: 5, payload: "1" });
    await unlisten("auth-code-received", 5);
    deliver(handlerId, { event: "auth-code-received", id: 5, payload: "2" });
    expect(seen.mock.calls.map(([e]) => e.payload)).toEqual(["1"]);
  });

  it("a refused listen leaves no handler behind and rejects", async () => {
    let deliver: (handlerId: number, m: EventMessage) => void = () => {};
    const sent: Record<string, unknown>[] = [];
    setTransport({
      call: (cmd, args) => {
        sent.push(args);
        return Promise.reject(`Command ${cmd} not allowed by ACL`);
      },
      onEvent: (d) => {
        deliver = d;
      },
    });
    const seen = vi.fn();
    await expect(listen("x", seen)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    deliver(Number(sent[0].handler), { event: "x", id: 1, payload: null });
    expect(seen).not.toHaveBeenCalled();
  });
});

describe("shell services on the wire", () => {
  it.each([
    ["message", () => message("Saved", { title: "VelmoraAI", kind: "info" }), "plugin:dialog|message",
      { message: "Saved", title: "VelmoraAI", kind: "info" }],
    ["message without options", () => message("Hi"), "plugin:dialog|message",
      { message: "Hi", title: undefined, kind: undefined }],
    ["openUrl", () => openUrl("https://example.com/a?b=1"), "plugin:opener|open_url",
      { url: "https://example.com/a?b=1" }],
  ])("%s", async (_name, run, cmd, args) => {
    fake.on(cmd, () => null);
    await run();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });

  it("onOpenUrl hands the list of links to the handler", async () => {
    const got: string[][] = [];
    await onOpenUrl((urls) => got.push(urls));
    expect(fake.callsOf("plugin:event|listen")[0].event).toBe("deep-link://new-url");
    fake.emit("deep-link://new-url", ["velmora://velmora.desktop/auth/result?code=1"]);
    expect(got).toEqual([["velmora://velmora.desktop/auth/result?code=1"]]);
  });
});

describe("the arguments' JSON text", () => {
  const bytes = Array.from({ length: 1500 }, (_, i) => (i * 7) % 256);
  it.each([
    ["plain values", { s: "é\u2028\"\n", n: -0.5, big: 1e21, t: true, z: null, a: [1, "x", [null]], o: { k: {} } }],
    ["what JSON leaves out or writes as null", { u: undefined, f: () => 1, a: [undefined, () => 1, NaN, Infinity] }],
    ["toJSON and boxed values", { d: new Date(0), n: new Number(3), s: new String("s"), b: new Boolean(false) }],
    ["a long list of bytes", { chunk: bytes }],
    ["a long list that is not only bytes", { chunk: [...bytes, 256], other: [...bytes.slice(1), 1.5], neg: [-1, ...bytes] }],
    ["an empty object", {}],
    ["text beyond ASCII only in a key, next to bytes", { "ключ😀": 1, lone: "\ud800", chunk: bytes }],
  ])("is what JSON.stringify writes: %s", (_name, args) => {
    expect(argsText(args)).toBe(JSON.stringify(args));
  });

  it("writes Uint8Array chunks as lists of byte values", () => {
    const chunk = Uint8Array.from(bytes);
    const text = argsText({ chunks: [chunk, new Uint8Array(0)], batchIndex: 0 });
    expect(text).toBe(JSON.stringify({ chunks: [bytes, []], batchIndex: 0 }));
  });

  it.each([
    ["a cycle", () => { const o: Record<string, unknown> = {}; o.self = o; return o; }],
    ["a BigInt", () => ({ n: 1n })],
    ["nesting too deep to walk", () => { let v: unknown = 1; for (let i = 0; i < 200_000; i++) v = [v]; return { v }; }],
  ])("fails the call with an argument error for %s, posting nothing", async (_name, make) => {
    const posted: unknown[] = [];
    const target = { __VELMORA_IPC__: { post: (m: unknown) => posted.push(m) } } as unknown as Window;
    await expect(shellTransport(target).call("greet", make())).rejects.toMatch(/^invalid arguments for command `greet`: /);
    expect(posted).toEqual([]);
  });
});

describe("the window shell's transport", () => {
  function fakeWindow() {
    const posted: { id: number; cmd: string; args: string | Uint8Array }[] = [];
    // The shell takes a large call's bytes before `post` returns.
    const post = (m: (typeof posted)[number]) => posted.push({ ...m, args: typeof m.args === "string" ? m.args : m.args.slice() });
    const target = { __VELMORA_IPC__: { post } } as unknown as Window;
    return { target, posted };
  }

  it("matches answers to calls by id, once each", async () => {
    const { target, posted } = fakeWindow();
    const t = shellTransport(target);
    const first = t.call("greet", { name: "A" });
    const second = t.call("nope", {});
    expect(posted.map((m) => [m.cmd, m.args])).toEqual([["greet", '{"name":"A"}'], ["nope", "{}"]]);
    target.__VELMORA_ANSWER__!(posted[1].id, false, "Command nope not found");
    target.__VELMORA_ANSWER__!(posted[0].id, true, "Hello, A!");
    target.__VELMORA_ANSWER__!(posted[0].id, true, "again");
    target.__VELMORA_ANSWER__!(999, true, "unknown id");
    await expect(first).resolves.toBe("Hello, A!");
    await expect(second).rejects.toBe("Command nope not found");
  });

  it("posts a large call's arguments as the bytes of their JSON text, and a small one's as text", async () => {
    const { target, posted } = fakeWindow();
    const t = shellTransport(target);
    const chunk = Uint8Array.from({ length: 40_000 }, (_, i) => (i * 7) % 256);
    const args = { filename: "naïve.webm", chunks: [chunk, chunk], batchIndex: 0 };
    const big = t.call("append_video_chunks", args);
    const small = t.call("greet", { name: "é" });
    // The next large text is written where the last one was.
    const next = { chunks: [chunk.subarray(1)], batchIndex: 1 };
    t.call("append_video_chunks", next);
    const [large, short, second] = posted;
    expect(large.args).toBeInstanceOf(Uint8Array);
    expect(new TextDecoder().decode(large.args as Uint8Array)).toBe(
      JSON.stringify({ ...args, chunks: [Array.from(chunk), Array.from(chunk)] }),
    );
    expect(short.args).toBe('{"name":"é"}');
    expect(new TextDecoder().decode(second.args as Uint8Array)).toBe(
      JSON.stringify({ chunks: [Array.from(chunk.subarray(1))], batchIndex: 1 }),
    );
    expect(argsText(args)).toBe(JSON.stringify({ ...args, chunks: [Array.from(chunk), Array.from(chunk)] }));
    target.__VELMORA_ANSWER__!(large.id, true, null);
    target.__VELMORA_ANSWER__!(short.id, true, "Hello");
    await expect(big).resolves.toBeNull();
    await expect(small).resolves.toBe("Hello");
  });

  it("hands event deliveries to the registered callback", () => {
    const { target } = fakeWindow();
    const t = shellTransport(target);
    const deliver = vi.fn();
    t.onEvent(deliver);
    target.__VELMORA_EVENT__!(3, { event: "e", id: 7, payload: [1] });
    expect(deliver).toHaveBeenCalledWith(3, { event: "e", id: 7, payload: [1] });
  });

  it("fails clearly outside the window shell", async () => {
    const t = shellTransport({} as Window);
    await expect(t.call("greet", {})).rejects.toBe("The native shell is not available");
  });
});
