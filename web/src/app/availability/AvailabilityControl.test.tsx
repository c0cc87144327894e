import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiBase } from "../api/index.js";
import { installManualClock } from "../api/testSupport.js";
import type { Availability } from "../ui/index.js";
import { ToastProvider } from "../ui/index.js";
import { AvailabilityControl } from "./AvailabilityControl.js";
import { AVAILABILITY_EVENT, useOwnAvailability } from "./ownAvailability.js";

configure({ asyncUtilTimeout: 10_000 });

const NOW = Date.parse("2030-01-02T10:00:00.000Z");
const available: Availability = { status: "available", since: "2030-01-02T09:00:00.000Z", ends_at: null, in_call_until: null };

let record: Availability;
let puts: unknown[];
let loads: number;
let failPut: boolean;

beforeEach(() => {
  vi.spyOn(Date, "now").mockReturnValue(NOW);
  record = available;
  puts = [];
  loads = 0;
  failPut = false;
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: string | URL, init: RequestInit = {}) => {
      const path = String(input).slice(apiBase.length);
      if (path !== "/me/availability") return new Response("{}", { status: 404 });
      if (init.method === "PUT") {
        if (failPut) return new Response(JSON.stringify({ code: "error", message: "no" }), { status: 500 });
        const body = JSON.parse(String(init.body));
        puts.push(body);
        record = { ...record, ...body, since: new Date(NOW).toISOString() };
        return new Response(JSON.stringify({ availability: record }), { status: 200, headers: { "Content-Type": "application/json" } });
      }
      loads++;
      return new Response(JSON.stringify({ availability: record }), { status: 200, headers: { "Content-Type": "application/json" } });
    }),
  );
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show() {
  return render(
    <ToastProvider>
      <AvailabilityControl accountId="p_ann" />
    </ToastProvider>,
  );
}

const chooser = () => screen.getByRole("combobox", { name: "Your availability" }) as HTMLSelectElement;

describe("AvailabilityControl", () => {
  it("saves Available and AFK at once, then reloads and tells the others", async () => {
    const heard = vi.fn();
    window.addEventListener(AVAILABILITY_EVENT, heard);
    try {
      show();
      await waitFor(() => expect(chooser().disabled).toBe(false));
      expect(chooser().value).toBe("available");
      fireEvent.change(chooser(), { target: { value: "away" } });
      await waitFor(() => expect(puts).toEqual([{ status: "away", ends_at: null }]));
      await waitFor(() => expect(screen.getByText(/^AFK since /)).toBeTruthy());
      expect(heard).toHaveBeenCalledTimes(1);
    } finally {
      window.removeEventListener(AVAILABILITY_EVENT, heard);
    }
  });

  it("opens the out-of-office editor instead of saving, refuses a time that is not in the future, and saves an end", async () => {
    show();
    await waitFor(() => expect(chooser().disabled).toBe(false));
    fireEvent.change(chooser(), { target: { value: "out_of_office" } });
    expect(puts).toEqual([]);
    // Without an end so far the editor starts unchecked.
    expect(screen.getByText("Until you turn it off.")).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "End automatically" }));
    const when = screen.getByLabelText("Return at") as HTMLInputElement;
    // The default is this time tomorrow.
    expect(new Date(when.value).getTime()).toBe(NOW + 86_400_000 - (NOW % 60_000));

    fireEvent.change(when, { target: { value: "2030-01-01T08:00" } });
    expect(screen.getByRole("alert").textContent).toBe("Choose a future date and time.");
    expect((screen.getByRole("button", { name: "Save out of office" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(when, { target: { value: "2030-01-05T09:30" } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Save out of office" }));
    await waitFor(() => expect(puts).toEqual([{ status: "out_of_office", ends_at: new Date("2030-01-05T09:30").toISOString() }]));
    await waitFor(() => expect(screen.queryByRole("checkbox")).toBeNull());
    expect(screen.getByText(/^Out of Office since .* until /)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Change end time" })).toBeTruthy();
  });

  it("saves an out-of-office without an end, and says so when a save fails", async () => {
    show();
    await waitFor(() => expect(chooser().disabled).toBe(false));
    fireEvent.change(chooser(), { target: { value: "out_of_office" } });
    fireEvent.click(screen.getByRole("button", { name: "Save out of office" }));
    await waitFor(() => expect(puts).toEqual([{ status: "out_of_office", ends_at: null }]));

    failPut = true;
    await waitFor(() => expect(chooser().disabled).toBe(false));
    fireEvent.change(chooser(), { target: { value: "available" } });
    expect(await screen.findByText("Your availability could not be saved. Try again.")).toBeTruthy();
  });
});

describe("useOwnAvailability", () => {
  function Probe({ poll }: { poll?: boolean }) {
    const { record } = useOwnAvailability("p_ann", { poll });
    return <output>{record?.status ?? "none"}</output>;
  }

  it("reads an out-of-office whose end has passed as available, in the chooser as in the label", async () => {
    // The service's answer still says out of office: the reload after the end has not come back yet.
    record = { status: "out_of_office", since: available.since, ends_at: new Date(NOW - 1).toISOString(), in_call_until: null };
    const { container } = show();
    await waitFor(() => expect(loads).toBe(1));
    await waitFor(() => expect(chooser().disabled).toBe(false));
    expect(chooser().value).toBe("available");
    expect(container.querySelector(".availability-label")).toBeNull();
  });

  it("loads again just after an out-of-office ends, and not before", async () => {
    const clock = installManualClock(NOW);
    try {
      record = { status: "out_of_office", since: available.since, ends_at: new Date(NOW + 600_000).toISOString(), in_call_until: null };
      render(<Probe />);
      await waitFor(() => expect(screen.getByText("out_of_office")).toBeTruthy());
      // The service says available once the end has passed.
      record = { ...available, since: new Date(NOW + 600_000).toISOString() };
      act(() => clock.advance(600_024));
      expect(loads).toBe(1);
      act(() => clock.advance(1));
      await waitFor(() => expect(screen.getByText("available")).toBeTruthy());
      expect(loads).toBe(2);
    } finally {
      clock.restore();
    }
  });

  it("loads every 30 seconds for the account button, and on focus and the availability event", async () => {
    const clock = installManualClock(NOW);
    try {
      render(<Probe poll />);
      await waitFor(() => expect(loads).toBe(1));
      act(() => clock.advance(30_000));
      await waitFor(() => expect(loads).toBe(2));
      act(() => void window.dispatchEvent(new Event("focus")));
      act(() => void window.dispatchEvent(new Event(AVAILABILITY_EVENT)));
      await waitFor(() => expect(loads).toBe(4));
    } finally {
      clock.restore();
    }
  });
});
