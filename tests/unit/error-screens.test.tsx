import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { RootErrorBoundary } from "../../src/components/RootErrorBoundary";
import { installFatalErrorListeners, showFatalErrorOverlay } from "../../src/lib/fatalErrorOverlay";

const overlays = () => [...document.body.children].filter((node) => (node as HTMLElement).style.zIndex === "999999");
const overlayText = (overlay: Element) => overlay.querySelector("pre")?.textContent;

beforeEach(() => vi.spyOn(console, "error").mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("fatal error overlay", () => {
  beforeAll(() => installFatalErrorListeners(window));

  it("shows markup in the message and details as text, never as elements", () => {
    showFatalErrorOverlay('<img src=x onerror="alert(1)"><b>bold</b>', "<script>bad()</script>");
    const [overlay] = overlays();
    expect(overlayText(overlay)).toBe('<img src=x onerror="alert(1)"><b>bold</b>\n\n<script>bad()</script>');
    expect(overlay.querySelectorAll("img, b, script")).toHaveLength(0);
    expect(overlay.querySelector("h1")?.textContent).toBe("⚠️ Application Error");
    const paragraphs = [...overlay.querySelectorAll("p")].map((p) => p.textContent);
    expect(paragraphs).toEqual([
      "The app encountered an error. Details below:",
      "Check the browser console (F12) for more details.",
    ]);
  });

  it("stacks one overlay per failure, the later on top", () => {
    showFatalErrorOverlay("first");
    showFatalErrorOverlay("second");
    expect(overlays().map(overlayText)).toEqual(["first\n\n", "second\n\n"]);
  });

  it.each([
    { reason: "plain text", shown: "Unhandled Promise Rejection: plain text\n\n" },
    { reason: 42, shown: "Unhandled Promise Rejection: 42\n\n" },
    { reason: Object.assign(new Error("boom"), { stack: "Error: boom\n    at here" }), shown: "Unhandled Promise Rejection: boom\n\nError: boom\n    at here" },
  ])("reports a rejection with reason $reason", ({ reason, shown }) => {
    window.dispatchEvent(Object.assign(new Event("unhandledrejection"), { reason }));
    expect(overlays().map(overlayText)).toEqual([shown]);
  });

  it.each([
    { init: { error: Object.assign(new Error("<i>x</i>"), { stack: "at a" }), message: "ignored" }, shown: "<i>x</i>\n\nat a" },
    { init: { message: "Script error." }, shown: "Script error.\n\n" },
    { init: { error: { message: "thrown record" }, message: "ignored" }, shown: "thrown record\n\n" },
    { init: {}, shown: "Unknown error\n\n" },
  ])("reports an uncaught error ($shown)", ({ init, shown }) => {
    window.dispatchEvent(new ErrorEvent("error", init));
    expect(overlays().map(overlayText)).toEqual([shown]);
  });
});

function Thrower({ error }: { error: Error }): never {
  throw error;
}

describe("RootErrorBoundary", () => {
  it("shows the message, the stack and the component stack of a rendering error", () => {
    render(
      <RootErrorBoundary>
        <Thrower error={new Error("render failed <b>")} />
      </RootErrorBoundary>,
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("⚠️ Application Error");
    expect(screen.getByText("render failed <b>")).toBeTruthy();
    expect(screen.getByText("Stack Trace:")).toBeTruthy();
    expect(screen.getByText("Component Stack:")).toBeTruthy();
  });

  it("leaves out the stack section for an error without stack, and names an error without message", () => {
    const bare = Object.assign(new Error(""), { stack: "" });
    render(
      <RootErrorBoundary>
        <Thrower error={bare} />
      </RootErrorBoundary>,
    );
    expect(screen.getByText("Error Message:")).toBeTruthy();
    expect(screen.getByText("Unknown error")).toBeTruthy();
    expect(screen.queryByText("Stack Trace:")).toBeNull();
  });
});
