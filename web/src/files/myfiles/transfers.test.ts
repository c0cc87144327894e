import { describe, expect, it } from "vitest";
import { keptTransfers } from "./IncomingTransferPrompt.js";
import { arrivesHere, transferLine, type Transfer } from "./types.js";

const transfer = (extra: Partial<Transfer>): Transfer => ({
  id: "t1", name: "plan.pdf", mime: "application/pdf", bytes: 10, sender_id: "me", sender_name: "Ann", recipient_id: "me", recipient_name: "Ann",
  device_id: null, status: "pending", expires_at: "2030-01-01T00:00:00Z", created_at: "2029-12-25T00:00:00Z", ...extra,
});

describe("where a transfer arrives", () => {
  it.each([
    ["to my other device, seen on the device that sent it", { device_id: "laptop" }, "phone", false],
    ["to my other device, seen on that device", { device_id: "laptop" }, "laptop", true],
    ["to my other device, on a window without storage", { device_id: "laptop" }, null, false],
    ["from someone else, to no device in particular", { sender_id: "bo", device_id: null }, "phone", true],
    ["sent by me to someone else", { recipient_id: "bo", recipient_name: "Bo" }, "phone", false],
  ] as const)("%s", (_, extra, here, arrives) => {
    const t = transfer(extra);
    expect(arrivesHere(t, "me", here)).toBe(arrives);
    // The prompt asks on the same devices the Transfers tab offers Accept on.
    expect(keptTransfers([t], "me", Date.parse("2029-12-26T00:00:00Z"), here)).toEqual(arrives ? [t] : []);
  });

  it("words the row from the person's side", () => {
    expect(transferLine(transfer({ device_id: "laptop" }), "me")).toBe("To your device");
    expect(transferLine(transfer({ recipient_id: "bo", recipient_name: "Bo" }), "me")).toBe("To Bo");
    expect(transferLine(transfer({ sender_id: "bo", sender_name: "Bo" }), "me")).toBe("From Bo");
  });
});
