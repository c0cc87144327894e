import { describe, expect, it } from "vitest";
import { type Availability, availabilityDetail, availabilityLabel, availabilityStatus } from "./availability";

const now = new Date(2024, 5, 12, 12, 0).getTime();
const minutesAgo = (m: number) => new Date(now - m * 60_000).toISOString();
const inMinutes = (m: number) => new Date(now + m * 60_000).toISOString();
const record = (over: Partial<Availability>): Availability => ({ status: "away", since: minutesAgo(5), ends_at: null, in_call_until: null, ...over });

describe("availabilityLabel", () => {
  it.each([
    ["nothing known", undefined, ""],
    ["known available", null, ""],
    ["available", record({ status: "available" }), ""],
    ["in a call, whatever the status", record({ status: "out_of_office", in_call_until: inMinutes(1) }), "In a Call"],
    ["a call that ended", record({ status: "available", in_call_until: minutesAgo(1) }), ""],
    ["out of office that ended", record({ status: "out_of_office", ends_at: minutesAgo(1) }), ""],
  ])("%s", (_, a, label) => {
    expect(availabilityLabel(a, now)).toBe(label);
  });

  it("names the status with its times, leaving out invalid ones", () => {
    expect(availabilityLabel(record({}), now)).toMatch(/^AFK since \S(?!.* until ).*$/);
    const ooo = availabilityLabel(record({ status: "out_of_office", ends_at: inMinutes(10) }), now);
    expect(ooo).toMatch(/^Out of Office since .+ until .+$/);
    expect(availabilityLabel(record({ status: "out_of_office", since: "soon" }), now)).toBe("Out of Office");
  });
});

describe("availabilityStatus", () => {
  it.each([
    ["nothing known", undefined, "available"],
    ["away", record({}), "away"],
    ["out of office without an end", record({ status: "out_of_office" }), "out_of_office"],
    ["out of office until later", record({ status: "out_of_office", ends_at: inMinutes(1) }), "out_of_office"],
    ["out of office that ended", record({ status: "out_of_office", ends_at: minutesAgo(1) }), "available"],
  ])("%s", (_, a, status) => {
    expect(availabilityStatus(a, now)).toBe(status);
  });
});

describe("availabilityDetail", () => {
  it.each([
    [0, "less than a minute"],
    [0.9, "less than a minute"],
    [1, "1 min"],
    [59, "59 min"],
    [60, "1 hr 0 min"],
    [125, "2 hr 5 min"],
    [1439, "23 hr 59 min"],
    [1440, "1 days"],
    [4 * 1440 + 30, "4 days"],
  ])("away for %d minutes", (minutes, text) => {
    const detail = availabilityDetail(record({ since: new Date(now - minutes * 60_000).toISOString() }), now);
    expect(detail).toMatch(/^AFK since /);
    expect(detail.endsWith(` · Away for ${text}`)).toBe(true);
  });

  it("reads only In a Call during a call and nothing when available", () => {
    expect(availabilityDetail(record({ in_call_until: inMinutes(5) }), now)).toBe("In a Call");
    expect(availabilityDetail(record({ status: "available" }), now)).toBe("");
    expect(availabilityDetail(null, now)).toBe("");
  });
});
