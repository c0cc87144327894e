import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { type Availability, AvailabilityContext } from "./availability";
import { Avatar, badgeMetrics } from "./Avatar";

afterEach(cleanup);

const soon = () => new Date(Date.now() + 600_000).toISOString();
const away: Availability = { status: "away", since: new Date(Date.now() - 120_000).toISOString(), ends_at: null, in_call_until: null };

describe("badgeMetrics", () => {
  it.each([
    [20, undefined, { badge: 16, icon: 10, offset: -5 }],
    [27, undefined, { badge: 16, icon: 10, offset: -5 }],
    [28, undefined, { badge: 18, icon: 11, offset: -4 }],
    [39, undefined, { badge: 18, icon: 11, offset: -4 }],
    [40, undefined, { badge: 20, icon: 12, offset: -3 }],
    [48, undefined, { badge: 20, icon: 12, offset: -3 }],
    [64, undefined, { badge: 20, icon: 12, offset: -1 }],
    [120, undefined, { badge: 20, icon: 12, offset: 8 }],
    [32, 28, { badge: 28, icon: 14, offset: -4 }],
    [160, 40, { badge: 40, icon: 20, offset: 3 }],
  ])("size %d, stage badge %s", (size, stage, metrics) => {
    expect(badgeMetrics(size, stage)).toEqual(metrics);
  });
});

describe("Avatar", () => {
  it("is a bare letter picture without availability", () => {
    const { container } = render(<Avatar name="  zoë" />);
    expect(container.textContent).toBe("Z");
    expect(screen.queryByRole("img")).toBeNull();
    cleanup();
    expect(render(<Avatar name="" />).container.textContent).toBe("?");
  });

  it.each([
    ["known available", null, false, "Ann: Available", null],
    ["online", undefined, true, "Ann: Online", null],
    ["available and online", null, true, "Ann: Available · Online", null],
    ["in a call", { ...away, in_call_until: soon() }, false, "Ann: In a Call", "call"],
    ["away", away, false, /^Ann: AFK since .* · Away for 2 min$/, "away"],
    ["out of office", { ...away, status: "out_of_office" }, false, /^Ann: Out of Office since /, "out_of_office"],
  ] as const)("%s", (_, availability, online, name, badge) => {
    const { container } = render(<Avatar name="Ann" declaredAvailability={availability} online={online} />);
    expect(screen.getByRole("img").getAttribute("aria-label")).toMatch(name);
    const shown = container.querySelector(".avatar-badge");
    expect(shown?.className.replace("avatar-badge avatar-badge-", "") ?? null).toBe(badge);
  });

  it("reads the screen's availability by user id, and a declared one wins", () => {
    const map = new Map<string, Availability | null>([["u1", away], ["u2", null]]);
    render(
      <AvailabilityContext.Provider value={map}>
        <Avatar name="Ann" userId="u1" />
        <Avatar name="Bo" userId="u2" />
        <Avatar name="Cy" userId="u3" />
        <Avatar name="Di" userId="u1" declaredAvailability={null} />
      </AvailabilityContext.Provider>,
    );
    const labels = screen.getAllByRole("img").map((el) => el.getAttribute("aria-label"));
    expect(labels).toEqual([expect.stringMatching(/^Ann: AFK/), "Bo: Available", "Di: Available"]);
  });

  it("loads the photo without a referrer", () => {
    const { container } = render(<Avatar name="Ann" src="https://cdn.example/a.png" />);
    const img = container.querySelector("img")!;
    expect(img.getAttribute("referrerpolicy")).toBe("no-referrer");
    expect(container.textContent).toBe("");
  });
});
