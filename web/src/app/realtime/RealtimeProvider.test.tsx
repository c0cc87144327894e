import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { RealtimeFrame } from "./frames.js";
import { RealtimeSocketProvider } from "./RealtimeProvider.js";
import { connectWs, installFakeClock, startService, type FakeClock, type TestService } from "./testSupport.js";
import { useRealtime } from "./useRealtime.js";

const waitFor = <T,>(check: () => T) => vi.waitFor(check, { timeout: 10_000, interval: 10 });
// Loopback sockets on a busy machine: wait generously, and fail with the assertion, not the test time-out.
vi.setConfig({ testTimeout: 20_000 });

let clock: FakeClock;
let service: TestService;

beforeEach(async () => {
  clock = installFakeClock();
  service = await startService();
});

afterEach(async () => {
  cleanup();
  await service.close();
  clock.restore();
});

function Presence({ onFrame }: { onFrame?: (frame: RealtimeFrame) => void }) {
  const realtime = useRealtime(onFrame);
  return (
    <p data-testid="state">
      {realtime.connected ? "connected" : "offline"}:{realtime.onlineIn("p1").join(",")}
    </p>
  );
}

const state = () => screen.getByTestId("state").textContent;

describe("RealtimeSocketProvider and useRealtime", () => {
  it("runs the socket only while signed in and re-renders with its state", async () => {
    const frames: RealtimeFrame[] = [];
    const options = { address: service.address, connect: connectWs, token: async () => "good" };
    const view = render(
      <RealtimeSocketProvider uid="u1" options={options}>
        <Presence onFrame={(frame) => frames.push(frame)} />
      </RealtimeSocketProvider>,
    );
    await waitFor(() => expect(state()).toBe("connected:u1,u2"));
    expect(frames).toEqual([{ type: "connected" }]);

    service.connections[0]!.send({ type: "presence", project_id: "p1", user_id: "u3", online: true });
    await waitFor(() => expect(state()).toBe("connected:u1,u2,u3"));
    expect(frames.map((frame) => frame.type)).toEqual(["connected", "presence"]);

    view.rerender(
      <RealtimeSocketProvider uid={null} options={options}>
        <Presence onFrame={(frame) => frames.push(frame)} />
      </RealtimeSocketProvider>,
    );
    await waitFor(() => expect(service.connections[0]!.closed).toBe(true));
    expect(state()).toBe("offline:");
    expect(clock.pending()).toEqual([]);
  });

  it("stops delivering to a component once it unmounts", async () => {
    const frames: RealtimeFrame[] = [];
    const seen: string[] = [];
    const options = { address: service.address, connect: connectWs, token: async () => "good" };
    const tree = (shown: boolean) => (
      <RealtimeSocketProvider uid="u1" options={options}>
        <Presence onFrame={(frame) => seen.push(frame.type)} />
        {shown && <Presence onFrame={(frame) => frames.push(frame)} />}
      </RealtimeSocketProvider>
    );
    const view = render(tree(true));
    await waitFor(() => expect(frames).toEqual([{ type: "connected" }]));
    view.rerender(tree(false));
    service.connections[0]!.send({ type: "task.changed" });
    await waitFor(() => expect(seen).toEqual(["connected", "task.changed"]));
    expect(frames).toEqual([{ type: "connected" }]);
    view.unmount();
    await waitFor(() => expect(service.connections[0]!.closed).toBe(true));
    expect(clock.pending()).toEqual([]);
  });

  it("outside the provider: never connected and nobody online", () => {
    render(<Presence onFrame={() => {}} />);
    expect(state()).toBe("offline:");
  });
});
