import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

afterEach(cleanup);
import { ActivityChart } from "./ActivityChart";
import { compareCells, sortByCells } from "./compare";
import { csvCell, tableCsv } from "./csv";
import { chartTicks, chartValue } from "./format";
import { SortableList } from "./SortableList";
import { SortableTable } from "./SortableTable";
import { visibleRange, WINDOW_FROM } from "./rowWindow";

class NoResize {
  observe() {}
  disconnect() {}
}
globalThis.ResizeObserver ??= NoResize as unknown as typeof ResizeObserver;

describe("cell comparison", () => {
  it.each([
    ["$900", "$1.2K", -1],
    ["1.5M", "900K", 1],
    ["-£3", "£2", -1],
    ["12%", "9%", 1],
    ["Mon, Dec 14, 2026", "Sun, Dec 13, 2026", 1],
    ["2026-01-02", "2025-12-31", 1],
    ["file 10", "file 9", 1],
    ["émile", "Emile", 0],
    [3, 20, -1],
    ["", "anything", 1],
    [null, "", 0],
  ] as const)("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareCells(a, b))).toBe(sign);
  });

  it("keeps empty values last in both directions and is stable", () => {
    const rows = ["b", "", "a", null, "a"];
    expect(sortByCells(rows, (r) => r, false)).toEqual(["a", "a", "b", "", null]);
    expect(sortByCells(rows, (r) => r, true)).toEqual(["b", "a", "a", "", null]);
  });
});

describe("CSV of a chart table", () => {
  it("guards every cell a spreadsheet would read as a formula, quotes every cell and ends lines with CRLF", () => {
    expect(["=1+1", "+1", "-5", "@SUM", "\tx", "\rx", "a-b", "5"].map(csvCell)).toEqual([
      `"'=1+1"`, `"'+1"`, `"'-5"`, `"'@SUM"`, `"'\tx"`, `"'\rx"`, `"a-b"`, `"5"`,
    ]);
    expect(tableCsv({ head: ["Day", 'Say "x"'], rows: [[-5, null]] })).toBe(`"Day","Say ""x"""\r\n"'-5",""\r\n`);
  });
});

describe("chart scale and values", () => {
  it.each([
    [7, [0, 2, 4, 6, 8]],
    [0, [0, 1]],
    [100, [0, 50, 100]],
    [0.3, [0, 0.1, 0.2, 0.3]],
    [1234, [0, 500, 1000, 1500]],
  ])("a top of %s gives %j", (top, ticks) => {
    expect(chartTicks(top, false, 170)).toEqual(ticks);
  });
  it("uses fixed percent ticks", () => {
    expect(chartTicks(3, true, 80)).toEqual([0, 50, 100]);
    expect(chartTicks(3, true, 170)).toEqual([0, 25, 50, 75, 100]);
  });
  it.each([[2_500_000_000, "2.5B"], [3_000_000, "3M"], [12_345, "12K"], [9_999, "9,999"]])("writes %s as %s", (v, text) => {
    expect(chartValue(v)).toBe(text);
  });
});

describe("the activity chart", () => {
  const days = ["2026-12-14", "2026-12-15", "2026-12-16"];
  it("says when there is nothing or only zeros", () => {
    const { rerender } = render(<ActivityChart days={days} label="x" series={[{ key: "a", label: "A", color: "red", value: () => null }]} />);
    expect(screen.getByText("Nothing in this period.")).toBeTruthy();
    rerender(<ActivityChart days={days} label="x" series={[{ key: "a", label: "A", color: "red", value: () => 0 }]} />);
    expect(screen.getByText("No activity in this period.")).toBeTruthy();
  });
  it("selects days from the keyboard and shows their values and total", () => {
    const values = [[1, 2, 3], [4, null, 6]];
    render(
      <ActivityChart days={days} label="Messages" series={[
        { key: "p", label: "People", color: "red", value: (i) => values[0]![i]! },
        { key: "a", label: "Agents", color: "blue", value: (i) => values[1]![i] ?? null },
      ]} />,
    );
    const chart = screen.getByRole("group", { name: /Messages/ });
    fireEvent.focus(chart);
    expect(screen.getByRole("status").textContent).toContain("Wed, Dec 16, 2026");
    expect(screen.getByRole("status").textContent).toContain("Total 9");
    fireEvent.keyDown(chart, { key: "ArrowLeft" });
    const tip = screen.getByRole("status");
    expect(tip.textContent).toContain("Tue, Dec 15, 2026");
    expect(tip.textContent).toContain("None Agents");
    fireEvent.keyDown(chart, { key: "Escape" });
    expect(screen.queryByRole("status")).toBeNull();
    expect(within(screen.getByRole("list", { name: "Series" })).getAllByRole("listitem")).toHaveLength(2);
  });
});

describe("sortable views", () => {
  it("sorts a table by its headings, empty cells last, and opens row details", () => {
    render(
      <SortableTable aria-label="Money">
        <thead><tr><th>Name</th><th>Amount</th></tr></thead>
        <tbody>
          <tr><td>b</td><td>$1.2K</td></tr>
          <tr><td>a</td><td></td></tr>
          <tr><td>c</td><td>$900</td></tr>
        </tbody>
      </SortableTable>,
    );
    const names = () => screen.getAllByRole("row").slice(1).map((r) => r.firstChild!.textContent);
    fireEvent.click(screen.getByRole("button", { name: /Amount/ }));
    expect(names()).toEqual(["c", "b", "a"]);
    fireEvent.click(screen.getByRole("button", { name: /Amount/ }));
    expect(names()).toEqual(["b", "c", "a"]);
    expect(screen.getAllByRole("columnheader")[1]!.getAttribute("aria-sort")).toBe("descending");
    fireEvent.keyDown(screen.getAllByRole("row")[3]!, { key: "Enter" });
    const panel = screen.getByRole("dialog", { name: "Row details" });
    expect(panel.textContent).toContain("Not recorded");
  });

  it("draws a long table's window only, in the sorted order, and moves the window on a scroll", () => {
    const count = 5_000;
    const { container } = render(
      <SortableTable aria-label="Long">
        <thead><tr><th>Name</th><th>Amount</th></tr></thead>
        <tbody>{Array.from({ length: count }, (_, i) => <tr key={i}><td>{`Row ${i}`}</td><td>{i % 10 === 0 ? "" : `$${(i * 7919) % 5000}`}</td></tr>)}</tbody>
      </SortableTable>,
    );
    const drawn = () => screen.getAllByRole("row").slice(1);
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe(String(count + 1));
    expect(drawn().length).toBeLessThan(100);
    expect(drawn()[0]!.getAttribute("aria-rowindex")).toBe("2");
    fireEvent.click(screen.getByRole("button", { name: /Amount/ }));
    // $1 is i=3959 (3959 × 7919 % 5000 = 1), and the ascending order starts there.
    expect(drawn().slice(0, 2).map((r) => r.lastChild!.textContent)).toEqual(["$1", "$2"]);
    fireEvent.click(screen.getByRole("button", { name: /Amount/ }));
    expect(drawn()[0]!.lastChild!.textContent).toBe("$4999");

    // The body's top goes 3,200 px above the window: the window holds rows from about the 100th on.
    const body = container.querySelector("tbody")!;
    body.getBoundingClientRect = () => ({ top: -3_200, bottom: 0, left: 0, right: 0, width: 0, height: 0, x: 0, y: -3_200, toJSON() {} });
    fireEvent.scroll(window);
    const first = Number(drawn()[0]!.getAttribute("aria-rowindex"));
    expect(first).toBeGreaterThan(50);
    expect(first).toBeLessThan(100);
    expect(container.querySelectorAll("tr.sortable-spacer")).toHaveLength(2);
  });

  it.each([
    ["at the top", 0, 0, 800, [0, 37]],
    ["scrolled into the body", -3_200, 0, 800, [88, 137]],
    ["the body just below the window", 1_000, 0, 800, [0, 6]],
    ["the body far below the window", 5_000, 0, 800, [0, 0]],
    ["past its end", -200_000, 0, 800, [5_000, 5_000]],
  ] as const)("window of rows %s", (_, bodyTop, viewTop, viewBottom, range) => {
    expect(visibleRange(bodyTop, viewTop, viewBottom, 32, 5_000)).toEqual(range);
  });

  it("draws a table of up to the window size whole", () => {
    render(
      <SortableTable aria-label="Short">
        <thead><tr><th>Name</th></tr></thead>
        <tbody>{Array.from({ length: WINDOW_FROM }, (_, i) => <tr key={i}><td>{i}</td></tr>)}</tbody>
      </SortableTable>,
    );
    expect(screen.getAllByRole("row")).toHaveLength(WINDOW_FROM + 1);
    expect(screen.getByRole("table").hasAttribute("aria-rowcount")).toBe(false);
  });

  it("sorts loaded rows itself, and hands the choice up when the service sorts", () => {
    let asked = "";
    const rows = (
      <>
        <li data-sort-name="Zed" data-created="2026-01-01">Zed</li>
        <li data-sort-name="amy" data-created="2026-03-01">amy</li>
      </>
    );
    const { rerender } = render(<SortableList sortOrder="name-asc" onSortOrder={(o) => (asked = o)}>{rows.props.children}</SortableList>);
    expect(screen.getAllByRole("listitem").map((li) => li.firstChild!.textContent)).toEqual(["amy", "Zed"]);
    // Plain rows gain a Details button.
    expect(screen.getAllByRole("button", { name: "Details" })).toHaveLength(2);
    rerender(<SortableList sortOrder="created-asc" serverSorted onSortOrder={(o) => (asked = o)}>{rows.props.children}</SortableList>);
    expect(screen.getAllByRole("listitem").map((li) => li.firstChild!.textContent)).toEqual(["Zed", "amy"]);
    fireEvent.change(screen.getByLabelText("Sort list"), { target: { value: "modified-desc" } });
    expect(asked).toBe("modified-desc");
  });
});
