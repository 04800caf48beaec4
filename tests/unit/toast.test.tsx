import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Toast } from "../../src/components/ui/toast";
import { ToastProvider, useToast } from "../../src/components/ui/toast-provider";

type NewToast = Omit<Toast, "id">;
let api: ReturnType<typeof useToast>;

function Capture() {
  api = useToast();
  return null;
}

function mount() {
  render(
    <ToastProvider>
      <Capture />
    </ToastProvider>,
  );
}

const add = (toast: NewToast) => act(() => api.addToast(toast));
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const titles = () => screen.queryAllByRole("heading", { level: 4 }).map((h) => h.textContent);
const toastBox = (title: string) => screen.getByText(title).closest('[role="status"]') as HTMLElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("toasts", () => {
  it.each([
    { duration: undefined, leavesAt: 4000 },
    { duration: 0, leavesAt: 4000 },
    { duration: 10000, leavesAt: 10000 },
    { duration: 1500, leavesAt: 1500 },
  ])("with duration $duration starts leaving after $leavesAt ms, gone 300 ms later", ({ duration, leavesAt }) => {
    mount();
    add({ title: "Saved", type: "success", duration });
    advance(10);
    expect(toastBox("Saved").className).toContain("opacity-100");
    advance(leavesAt - 11);
    expect(toastBox("Saved").className).toContain("opacity-100");
    advance(1);
    expect(toastBox("Saved").className).toContain("opacity-0");
    advance(299);
    expect(titles()).toEqual(["Saved"]);
    advance(1);
    expect(titles()).toEqual([]);
  });

  it("keeps the newest five, in order, when a sixth arrives", () => {
    mount();
    for (const n of [1, 2, 3, 4, 5, 6]) add({ title: `T${n}`, type: "info" });
    expect(titles()).toEqual(["T2", "T3", "T4", "T5", "T6"]);
    add({ title: "T7", type: "info" });
    expect(titles()).toEqual(["T3", "T4", "T5", "T6", "T7"]);
    // The stack is laid out from the bottom up, so the newest is on top.
    expect(toastBox("T7").parentElement!.className.split(" ")).toContain("flex-col-reverse");
  });

  it("closes at once from its close button, and clearAllToasts empties the list", () => {
    mount();
    add({ title: "First", type: "error", duration: 60000 });
    add({ title: "Second", type: "warning", duration: 60000 });
    advance(10);
    fireEvent.click(screen.getAllByRole("button", { name: "Close" })[0]);
    advance(300);
    expect(titles()).toEqual(["Second"]);
    act(() => api.clearAllToasts());
    expect(titles()).toEqual([]);
  });

  it.each(["bogus", "constructor", "toString"])("looks like info for the type %s and hides an empty description", (type) => {
    mount();
    add({ title: "Odd", description: "", type: type as Toast["type"] });
    add({ title: "Note", description: "More text", type: "warning" });
    const odd = toastBox("Odd");
    expect(odd.className).toContain("bg-blue-50");
    expect(odd.querySelectorAll("p")).toHaveLength(0);
    expect(toastBox("Note").className).toContain("bg-yellow-50");
    expect(screen.getByText("More text")).toBeTruthy();
  });

  it("throws outside a ToastProvider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Capture />)).toThrow("useToast must be used within a ToastProvider");
  });
});
