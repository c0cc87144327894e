// The way to write an integration file: one call at its top gives the file an X
// server of its own (and openbox when asked), and everything started through it is
// stopped again, last started first.
//
//   import { useDesktop } from "./fixture";
//
//   const desktop = useDesktop({ windowManager: true });
//   let driver: Driver;
//   let recorder: Recorder;
//
//   beforeAll(async () => {
//     // The shipped shell on a bus of its own with a tray, in a home whose browser
//     // and mail program write down what they are given; its main page is up.
//     ({ driver, recorder } = await desktop.startApp({ tray: true, recorder: true }));
//   });
//
//   it("...", async () => {
//     const other = await desktop.startApp({ bus: false }); // stopped when this test ends
//     expect(await driver.invoke("main", "...")).toBe(...);
//   });
//
// What a test starts is stopped when that test ends; what a beforeAll starts, when
// the file ends; the display goes last. The file needs no afterAll of its own.
// `startShell` is the test shell with the harness pages, `startWebApp` the shell with
// the product's web client; the parts (`driver`, `bus`, `launchApp`, ...) are there
// for the unusual case, and `defer` stops anything else with the same scope.
//
// Each file runs in a network namespace of its own (vitest.config.ts), side by side
// with the others: keep its state to itself (these temporary homes, its own display
// and buses), never a fixed path.
import { execFile } from "node:child_process";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import {
  Driver,
  launchApp,
  launchShell,
  launchWebApp,
  removeHome,
  shellBinary,
  startBus,
  startDisplay,
  startWatcher,
  startWindowManager,
  type AppOptions,
  type Bus,
  type Display,
  type Shell,
  type WebApp,
} from "./driver";
import { makeRecorderHome, type Handler, type Recorder } from "./recorder";

export interface Watcher {
  items: string[];
  stop(): void;
}

export interface DesktopOptions {
  // openbox: windows get frames, focus, size hints, and wmctrl can close them.
  windowManager?: boolean;
}

export interface SessionOptions {
  // A private session bus (the default), or none: no bus can be reached.
  bus?: boolean;
  // A tray watcher on that bus: with a tray, closing the main window only hides it.
  tray?: boolean;
  // A home whose default browser and mail program write down what they get
  // (true: both; or the handlers to make). Without it, and without `home`, the home is empty.
  recorder?: boolean | Handler[];
  home?: string;
  args?: string[];
  env?: Record<string, string>;
  // Another build of the shell (the sanitizer build).
  binary?: string;
  // Another X server than the file's (from `otherDisplay`).
  display?: Display;
}

export interface AppSessionOptions extends SessionOptions {
  // Plain pages the driver serves beside its socket (for frames of another origin).
  pages?: Record<string, string>;
}

// What a session holds, by the options it was started with.
export type SessionParts<O extends SessionOptions = {}> = (O extends { bus: false } ? { bus?: undefined } : { bus: Bus }) &
  (O extends { tray: true } ? { watcher: Watcher } : { watcher?: Watcher }) &
  (O extends { recorder: true | Handler[] } ? { recorder: Recorder } : { recorder?: Recorder });

export type AppSession<O extends AppSessionOptions = {}> = { driver: Driver; shell: Shell & { home: string } } & SessionParts<O>;
export type WebSession<O extends SessionOptions = {}> = { app: WebApp } & SessionParts<O>;

export type LaunchOptions = AppOptions & { display?: Display };

export interface Desktop {
  // This file's X server; started before the file's own beforeAll.
  readonly display: Display;
  // Runs an X client (wmctrl, xdotool, xprop) on the display; resolves with its output.
  onDisplay(command: string, args: string[]): Promise<string>;
  // Runs `stop` when the current test ends, or, outside a test, when the file ends.
  defer(stop: () => unknown): void;
  // Another X server, for instance of another size ("3840x2160x24").
  otherDisplay(screen?: string): Promise<Display>;

  // The shipped shell with the harness pages; resolves once its main page said hello.
  startApp<const O extends AppSessionOptions = {}>(options?: O): Promise<AppSession<O>>;
  // The test shell with the harness pages (its own bus by dbus-run-session).
  startShell(options?: { pages?: Record<string, string>; binary?: string }): Promise<{ driver: Driver; shell: Shell }>;
  // The shell with the product's web client; resolves once the app mounted in "main".
  startWebApp<const O extends SessionOptions = {}>(options?: O): Promise<WebSession<O>>;

  driver(pages?: Record<string, string>): Promise<Driver>;
  bus(): Promise<Bus>;
  watcher(bus: Bus): Promise<Watcher>;
  recorder(handlers?: Handler[]): Recorder;
  // A further launch, for instance a second one on the same home; a home it makes is removed with it.
  launchApp(driver: Driver, options?: LaunchOptions): Shell & { home: string };
  launchWebApp(options?: LaunchOptions): Promise<WebApp>;
}

// The product's client has mounted in the window's page.
export const appMounted = (app: WebApp, label = "main") =>
  app.waitIn(label, `return !!document.querySelector("#root .app")`, `the app to mount in ${label}`);

export function useDesktop(options: DesktopOptions = {}): Desktop {
  const fileStops: Array<() => unknown> = [];
  const testStops: Array<() => unknown> = [];
  let inTest = false;
  let display: Display | undefined;

  const defer = (stop: () => unknown) => (inTest ? testStops : fileStops).push(stop);
  async function unwind(stops: Array<() => unknown>) {
    const errors: unknown[] = [];
    for (const stop of stops.splice(0).reverse()) {
      try {
        await stop();
      } catch (e) {
        errors.push(e);
      }
    }
    if (errors.length > 0) throw errors[0];
  }

  beforeAll(async () => {
    const started = await startDisplay();
    fileStops.push(() => started.stop());
    display = started;
    if (options.windowManager) fileStops.push(await startWindowManager(started));
  });
  beforeEach(() => {
    inTest = true;
  });
  afterEach(async () => {
    inTest = false;
    await unwind(testStops);
  });
  afterAll(() => unwind(fileStops));

  const screen = () => {
    if (!display) throw new Error("the display starts in the fixture's beforeAll: use it in hooks and tests");
    return display;
  };

  async function driver(pages: Record<string, string> = {}) {
    const d = await Driver.start(pages);
    defer(() => d.close());
    return d;
  }
  async function bus() {
    const b = await startBus();
    defer(() => b.stop());
    return b;
  }
  async function watcher(b: Bus) {
    const w = await startWatcher(b);
    defer(() => w.stop());
    return w;
  }
  function recorder(handlers?: Handler[]) {
    const r = makeRecorderHome(handlers);
    defer(() => removeHome(r.home));
    return r;
  }
  function launched<T extends Shell>(shell: T, madeHome: string | undefined): T {
    defer(async () => {
      await shell.stop();
      if (madeHome) removeHome(madeHome);
    });
    return shell;
  }
  function launch(d: Driver, { display: on, ...appOptions }: LaunchOptions = {}) {
    const shell = launchApp(on ?? screen(), d, appOptions);
    return launched(shell, appOptions.home ? undefined : shell.home);
  }
  async function launchWeb({ display: on, ...appOptions }: LaunchOptions = {}) {
    const app = await launchWebApp(on ?? screen(), appOptions);
    return launched(app, appOptions.home ? undefined : app.home);
  }
  async function session(o: SessionOptions) {
    const b = o.bus === false ? undefined : await bus();
    const w = o.tray && b ? await watcher(b) : undefined;
    const r = o.recorder ? recorder(o.recorder === true ? undefined : o.recorder) : undefined;
    const launchOptions: LaunchOptions = { bus: b, home: o.home ?? r?.home, args: o.args, env: o.env, binary: o.binary, display: o.display };
    return { bus: b, watcher: w, recorder: r, launchOptions };
  }

  return {
    get display() {
      return screen();
    },
    onDisplay: (command, args) =>
      new Promise<string>((resolve, reject) =>
        execFile(command, args, { env: { ...process.env, DISPLAY: screen().name } }, (e, stdout) =>
          // xdotool's search ends with status 1 when nothing matches.
          e && !(command === "xdotool" && (e as { code?: number }).code === 1) ? reject(e) : resolve(stdout),
        ),
      ),
    defer,
    async otherDisplay(size) {
      const other = await startDisplay(size);
      defer(() => other.stop());
      return other;
    },
    async startApp<const O extends AppSessionOptions = {}>(o: O = {} as O) {
      const d = await driver(o.pages);
      const { launchOptions, ...parts } = await session(o);
      const shell = launch(d, launchOptions);
      await d.page("main");
      return { driver: d, shell, ...parts } as AppSession<O>;
    },
    async startShell(o = {}) {
      const d = await driver(o.pages);
      const shell = launched(launchShell(screen(), d, o.binary ?? shellBinary), undefined);
      await d.page("main");
      return { driver: d, shell };
    },
    async startWebApp<const O extends SessionOptions = {}>(o: O = {} as O) {
      const { launchOptions, ...parts } = await session(o);
      const app = await launchWeb(launchOptions);
      await appMounted(app);
      return { app, ...parts } as WebSession<O>;
    },
    driver,
    bus,
    watcher,
    recorder,
    launchApp: launch,
    launchWebApp: launchWeb,
  };
}
