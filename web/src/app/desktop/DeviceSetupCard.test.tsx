import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DeviceSetupCard } from "./DeviceSetupCard.js";
import { type FakeShell, installFakeShell } from "./fakeShell.js";

vi.mock("../bridge/ipc.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../bridge/ipc.js")>()),
  isShell: () => true,
}));

// Written out so that a changed text fails here.
const CHECKING = "Setting up Vorpin on this device…";
const CHECKING_BODY =
  "Approve permission prompts if asked. Camera and microphone checks stay on this device and stop immediately.";
const MISSING = "Finish device setup";
const missing = (name: string) =>
  `${name} access isn’t ready. Allow Vorpin in your device’s privacy settings, then check again. A missing camera or microphone can also cause this.`;
const linuxMissing = (...lines: string[]) => [...lines, "Then check again."].join(" ");
const NO_CAMERA = "No camera answered. Check that one is connected and that no other app is using it.";
const NO_DEVICES = "No microphone or camera answered. Check that they are connected and that the sound server (PipeWire or PulseAudio) is running.";
const READY = "Vorpin is ready";
const READY_BODY = "Setup finished. You’re ready for calls and screen sharing.";
const KEY = "vorpin.media-setup.v1";
const TOLD = "vorpin.media-setup.told";
const ALL = { microphone: true, camera: true, screen: true, notifications: true };

type Answer = "live" | "ended" | Error;
interface Track {
  kind: string;
  readyState: string;
  stop: ReturnType<typeof vi.fn>;
}

let shell: FakeShell;
let devices: { audio: Answer; video: Answer };
let tracks: Track[];
const getUserMedia = vi.fn(async (constraints: MediaStreamConstraints) => {
  const kind = constraints.audio ? "audio" : "video";
  const answer = devices[kind];
  if (answer instanceof Error) throw answer;
  const track = { kind, readyState: answer, stop: vi.fn() };
  tracks.push(track);
  return { getTracks: () => [track] } as unknown as MediaStream;
});

let platform: string;

beforeEach(() => {
  // Windows has privacy settings for devices; Linux, where the shell runs here, has none.
  platform = "Win32";
  vi.spyOn(navigator, "platform", "get").mockImplementation(() => platform);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  localStorage.clear();
  shell = installFakeShell();
  shell.handle("screen_permission_status", () => true);
  shell.handle("request_screen_permission", () => true);
  shell.handle("plugin:notification|is_permission_granted", () => true);
  shell.handle("open_privacy_settings", () => {
    throw "Privacy settings are not available on this platform";
  });
  devices = { audio: "live", video: "live" };
  tracks = [];
  getUserMedia.mockClear();
  Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis.__VORPIN__ as { label?: string }).label;
});

const realTurn = () => new Promise((resolve) => setImmediate(resolve));

async function until(check: () => void): Promise<void> {
  for (let i = 0; i < 500; i++) {
    try {
      check();
      return;
    } catch {
      await act(realTurn);
    }
  }
  check();
}

async function settle() {
  for (let i = 0; i < 30; i++) await act(realTurn);
}

const card = () => screen.queryByRole("status");
const texts = () => [...(card()?.querySelectorAll("h2, p") ?? [])].map((n) => n.textContent);
const asked = () => getUserMedia.mock.calls.map(([c]) => c);
const stored = () => JSON.parse(localStorage.getItem(KEY) ?? "null");

describe("DeviceSetupCard", () => {
  it("checks each device alone on the first run, stores the result and hides 8 seconds after it is complete", async () => {
    render(<DeviceSetupCard signedIn />);
    expect(texts()).toEqual([CHECKING, CHECKING_BODY]);
    expect(card()?.querySelector("button")).toBeNull();
    await until(() => expect(texts()).toEqual([READY, READY_BODY]));
    expect(asked()).toEqual([{ audio: true }, { video: true }]);
    expect(tracks.every((t) => t.stop.mock.calls.length === 1)).toBe(true);
    // The first look asks for screen capture; the alert grant turns alerts on.
    expect(shell.names()).toContain("request_screen_permission");
    expect(shell.names()).not.toContain("screen_permission_status");
    expect(localStorage.getItem("vorpin.desktopAlerts")).toBe("on");
    expect(stored()).toEqual(ALL);

    await act(() => vi.advanceTimersByTimeAsync(7_999));
    expect(card()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(card()).toBeNull();
  });

  it.each<[string, () => void, string]>([
    ["no microphone", () => (devices.audio = new DOMException("none", "NotFoundError") as unknown as Error), "Microphone"],
    ["a camera track that is not live", () => (devices.video = "ended"), "Camera"],
    [
      "a failing screen check",
      () =>
        shell.handle("request_screen_permission", () => {
          throw "no";
        }),
      "Screen sharing",
    ],
    ["refused alerts", () => shell.handle("plugin:notification|request_permission", () => "denied"), "Notification"],
  ])("names the first item that is not ready: %s", async (_, setup, name) => {
    if (name === "Notification") shell.handle("plugin:notification|is_permission_granted", () => false);
    setup();
    render(<DeviceSetupCard signedIn />);
    await until(() => expect(texts()).toEqual([MISSING, missing(name)]));
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Open privacy settings",
      "Check again",
      "Later",
    ]);
  });

  it("opens the privacy settings of the missing item, ignores their refusal, and checks again from the stored result", async () => {
    devices.video = new Error("busy");
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    render(<DeviceSetupCard signedIn />);
    await until(() => expect(texts()).toEqual([MISSING, missing("Camera")]));
    expect(stored()).toEqual({ ...ALL, camera: false });

    fireEvent.click(screen.getByText("Open privacy settings"));
    await until(() => expect(shell.argsOf("open_privacy_settings")).toEqual([{ kind: "camera" }]));
    await settle();
    process.off("unhandledRejection", unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    expect(texts()).toEqual([MISSING, missing("Camera")]);

    devices.video = "live";
    getUserMedia.mockClear();
    fireEvent.click(screen.getByText("Check again"));
    await until(() => expect(texts()).toEqual([READY, READY_BODY]));
    // A device found ready is not asked again; the screen state is now only read.
    expect(asked()).toEqual([{ video: true }]);
    expect(shell.argsOf("screen_permission_status")).toHaveLength(1);
    expect(stored()).toEqual(ALL);
  });

  it("hides on Later for this device, also at the next start, until the shell's setup event reopens it", async () => {
    devices.audio = new Error("denied");
    const first = render(<DeviceSetupCard signedIn />);
    await until(() => expect(texts()[0]).toBe(MISSING));
    fireEvent.click(screen.getByText("Later"));
    expect(card()).toBeNull();
    first.unmount();

    // The next start (a new page, a new sign-in) neither shows it nor asks for devices again.
    render(<DeviceSetupCard signedIn />);
    await settle();
    expect(card()).toBeNull();
    expect(asked()).toEqual([{ audio: true }, { video: true }]);

    devices.audio = "live";
    act(() => shell.emit("desktop-media-setup", null));
    await until(() => expect(texts()).toEqual([READY, READY_BODY]));
    expect(asked()).toEqual([{ audio: true }, { video: true }, { audio: true }]);
  });

  it("stays hidden for a complete stored result, and counts alerts switched off as a finished choice", async () => {
    localStorage.setItem(KEY, JSON.stringify(ALL));
    const { unmount } = render(<DeviceSetupCard signedIn />);
    await settle();
    expect(card()).toBeNull();
    // Only the reopening event is listened to; nothing is checked.
    expect(shell.names()).toEqual(["plugin:event|listen"]);
    unmount();

    localStorage.setItem(KEY, JSON.stringify({ ...ALL, notifications: false }));
    localStorage.setItem("vorpin.desktopAlerts", "off");
    render(<DeviceSetupCard signedIn />);
    await until(() => expect(texts()).toEqual([READY, READY_BODY]));
    expect(shell.names()).not.toContain("plugin:notification|is_permission_granted");
    expect(localStorage.getItem("vorpin.desktopAlerts")).toBe("off");
    expect(getUserMedia).not.toHaveBeenCalled();
  });

  it("reads the screen state again when the window gains focus, and hides once all is ready", async () => {
    localStorage.setItem(KEY, JSON.stringify({ ...ALL, screen: false }));
    shell.handle("screen_permission_status", () => false);
    render(<DeviceSetupCard signedIn />);
    await until(() => expect(texts()).toEqual([MISSING, missing("Screen sharing")]));

    shell.handle("screen_permission_status", () => true);
    act(() => void window.dispatchEvent(new Event("focus")));
    await until(() => expect(card()).toBeNull());
    expect(stored()).toEqual(ALL);
  });

  it.each<[string, { label?: string; signedIn: boolean; callStatus?: string }]>([
    ["in a call window", { label: "call-7c9e6679-0f8fad5b", signedIn: true }],
    ["during a live call", { signedIn: true, callStatus: "connected" }],
    ["before sign-in", { signedIn: false }],
  ])("is never shown %s and checks nothing", async (_, { label, signedIn, callStatus }) => {
    if (label) (globalThis.__VORPIN__ as { label?: string }).label = label;
    render(<DeviceSetupCard signedIn={signedIn} callStatus={callStatus} />);
    await settle();
    expect(card()).toBeNull();
    expect(getUserMedia).not.toHaveBeenCalled();
    expect(shell.calls).toEqual([]);
  });

  it("runs once the live call has ended", async () => {
    const { rerender } = render(<DeviceSetupCard signedIn callStatus="connected" />);
    await settle();
    expect(card()).toBeNull();
    rerender(<DeviceSetupCard signedIn callStatus="ended" />);
    await until(() => expect(texts()).toEqual([READY, READY_BODY]));
  });

  describe("on Linux", () => {
    beforeEach(() => {
      platform = "Linux x86_64";
    });

    it("says what to check for everything missing, offers no privacy settings, and says it once", async () => {
      devices = { audio: new DOMException("none", "NotFoundError") as unknown as Error, video: new DOMException("none", "NotFoundError") as unknown as Error };
      const first = render(<DeviceSetupCard signedIn />);
      await until(() => expect(texts()).toEqual([MISSING, linuxMissing(NO_DEVICES)]));
      expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Check again", "Later"]);
      expect(JSON.parse(localStorage.getItem(TOLD) ?? "null")).toEqual(["microphone", "camera"]);
      first.unmount();

      // The next start checks again without a word while nothing new is missing.
      getUserMedia.mockClear();
      const second = render(<DeviceSetupCard signedIn />);
      await until(() => expect(asked()).toEqual([{ audio: true }, { video: true }]));
      await settle();
      expect(card()).toBeNull();
      second.unmount();

      // A camera that came is no longer told about; one that goes again is said again.
      devices.video = "live";
      render(<DeviceSetupCard signedIn />);
      await until(() => expect(stored()).toEqual({ ...ALL, microphone: false }));
      await settle();
      expect(card()).toBeNull();
      expect(JSON.parse(localStorage.getItem(TOLD) ?? "null")).toEqual(["microphone"]);
      cleanup();
      localStorage.setItem(KEY, JSON.stringify({ ...ALL, microphone: false, camera: false }));
      devices.video = "ended";
      render(<DeviceSetupCard signedIn />);
      await until(() => expect(texts()).toEqual([MISSING, linuxMissing(NO_DEVICES)]));
      expect(shell.names()).not.toContain("open_privacy_settings");
    });

    it("says something newly missing even when the rest was said before, and Check again always shows the answer", async () => {
      localStorage.setItem(KEY, JSON.stringify({ ...ALL, camera: false }));
      localStorage.setItem(TOLD, JSON.stringify(["camera"]));
      devices.video = new Error("busy");
      shell.handle("plugin:notification|is_permission_granted", () => false);
      shell.handle("plugin:notification|request_permission", () => "denied");
      render(<DeviceSetupCard signedIn />);
      await until(() =>
        expect(texts()).toEqual([MISSING, linuxMissing(NO_CAMERA, "Notifications aren’t ready. Check that your desktop shows notifications.")]),
      );

      // Said before or not, what Check again finds is shown.
      devices.video = "live";
      fireEvent.click(screen.getByText("Check again"));
      await until(() => expect(texts()[0]).toBe(CHECKING));
      await until(() =>
        expect(texts()).toEqual([MISSING, linuxMissing("Notifications aren’t ready. Check that your desktop shows notifications.")]),
      );
      expect(JSON.parse(localStorage.getItem(TOLD) ?? "null")).toEqual(["notifications"]);
    });
  });
});
