import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Pagination, pageRange } from "../../src/components/ui/Pagination";
import { Button } from "../../src/components/ui/button";
import { Select } from "../../src/components/ui/select";
import { Switch } from "../../src/components/ui/switch";
import { cn } from "../../src/lib/utils";

afterEach(cleanup);

describe("cn", () => {
  it.each([
    [["h-9 px-4", "h-12"], "px-4 h-12"],
    [["bg-primary text-sm", { "bg-[#47E2BE]": true, hidden: false }], "text-sm bg-[#47E2BE]"],
    [["a", null, undefined, false, ["b", ["c"]]], "a b c"],
    [["p-4", "px-2"], "p-4 px-2"],
    [["px-2", "p-4"], "p-4"],
    [[], ""],
  ])("cn(%j) is %j", (inputs, expected) => {
    expect(cn(...(inputs as Parameters<typeof cn>))).toBe(expected);
  });

  it("lets a caller's class win over the button's own", () => {
    render(<Button className="bg-red-500 h-12">Go</Button>);
    const button = screen.getByRole("button", { name: "Go" });
    const classes = button.className.split(" ");
    expect(classes).toEqual(expect.arrayContaining(["bg-red-500", "h-12", "hover:bg-primary/90"]));
    expect(classes).not.toContain("bg-primary");
    expect(classes).not.toContain("h-9");
  });

  it("renders its single child in place of a button with asChild", () => {
    render(
      <Button asChild variant="link" size="sm">
        <a href="#/meeting">Record</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Record" });
    expect(link.className).toMatch(/text-primary/);
    expect(link.className).toMatch(/h-8/);
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("Pagination", () => {
  it.each([
    // total, pageIndex, pageSize -> label, previous disabled, next disabled
    [20, 3, 9, "28-28 of 20", false, true],
    [0, 0, 9, "0-0 of 0", true, true],
    [20, 2, 9, "19-20 of 20", false, true],
    [20, 0, 9, "1-9 of 20", true, false],
    [18, 1, 9, "10-18 of 18", false, true],
    [100, 1, 30, "31-60 of 100", false, false],
  ])("total %i, page %i of %i rows reads %s", (total, pageIndex, pageSize, label, prevOff, nextOff) => {
    const { first, last } = pageRange(total, pageIndex, pageSize);
    expect(`${first}-${last} of ${total}`).toBe(label);
    render(
      <Pagination
        total={total}
        pageIndex={pageIndex}
        pageSize={pageSize}
        onPageIndexChange={() => {}}
        onPageSizeChange={() => {}}
      />,
    );
    expect(screen.getByText(label)).toBeTruthy();
    expect((screen.getByLabelText("Previous page") as HTMLButtonElement).disabled).toBe(prevOff);
    expect((screen.getByLabelText("Next page") as HTMLButtonElement).disabled).toBe(nextOff);
  });

  it("disables both buttons while loading, and a new page size goes back to the first page", () => {
    const calls: string[] = [];
    render(
      <Pagination
        total={100}
        pageIndex={2}
        pageSize={9}
        isLoading
        onPageIndexChange={(index) => calls.push(`index ${index}`)}
        onPageSizeChange={(size) => calls.push(`size ${size}`)}
      />,
    );
    expect((screen.getByLabelText("Previous page") as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText("Next page") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Rows per page"), { target: { value: "30" } });
    expect(calls).toEqual(["size 30", "index 0"]);
  });

  it("hides the page size choice when asked", () => {
    render(
      <Pagination total={5} pageIndex={0} pageSize={9} showPageSize={false} onPageIndexChange={() => {}} onPageSizeChange={() => {}} />,
    );
    expect(screen.queryByText("Rows per page:")).toBeNull();
  });
});

describe("Select", () => {
  const options = [
    { value: "wav", label: "WAV" },
    { value: "mp4", label: "MP4" },
  ];

  it("shows the placeholder in grey when no option has the value", () => {
    render(<Select options={options} value="flac" onChange={() => {}} />);
    const placeholder = screen.getByText("Select an option");
    expect(placeholder.className).toContain("text-gray-500");
  });

  it("reports a choice without changing by itself, and closes on a press outside", () => {
    const onChange = vi.fn();
    render(
      <div>
        <span>outside</span>
        <Select options={options} value="wav" onChange={onChange} />
      </div>,
    );
    fireEvent.click(screen.getByRole("button", { name: "WAV" }));
    fireEvent.click(screen.getByRole("button", { name: "MP4" }));
    expect(onChange).toHaveBeenCalledWith("mp4");
    expect(screen.queryByRole("button", { name: "MP4" })).toBeNull();
    expect(screen.getByRole("button", { name: "WAV" })).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "WAV" }));
    expect(screen.getByRole("button", { name: "MP4" })).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(screen.queryByRole("button", { name: "MP4" })).toBeNull();
  });

  it("does not open while disabled", () => {
    render(<Select options={options} value="wav" onChange={() => {}} disabled />);
    fireEvent.click(screen.getByRole("button", { name: "WAV" }));
    expect(screen.queryByRole("button", { name: "MP4" })).toBeNull();
  });
});

describe("Switch", () => {
  it("reports the opposite value and shows only what the caller passes", () => {
    const onChange = vi.fn();
    const { rerender } = render(<Switch checked={false} onChange={onChange} />);
    const control = screen.getByRole("switch");
    fireEvent.click(control);
    expect(onChange).toHaveBeenCalledWith(true);
    expect(control.getAttribute("aria-checked")).toBe("false");
    rerender(<Switch checked onChange={onChange} />);
    expect(control.getAttribute("aria-checked")).toBe("true");
    expect(control.className).toContain("bg-[#441E72]");
  });
});
