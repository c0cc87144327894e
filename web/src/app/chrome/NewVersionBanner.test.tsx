import { act, cleanup, configure, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installManualClock, type ManualClock } from "../api/testSupport.js";
import { mainScriptName, NewVersionBanner, VERSION_CHECK_MS } from "./NewVersionBanner.js";
import { stubService } from "./testSupport.js";

configure({ asyncUtilTimeout: 10_000 });

let clock: ManualClock & { restore(): void };
let published: string | Error;
let requests: string[];
let inits: RequestInit[];

const page = (name: string) => `<!doctype html><script type="module" src="/assets/index-${name}.js"></script>`;

beforeEach(() => {
  clock = installManualClock();
  document.head.innerHTML = `<script src="/assets/vendor-x1.js"></script><script type="module" src="/assets/index-Ab12_c.js"></script>`;
  published = page("Ab12_c");
  inits = [];
  requests = stubService((_, init) => {
    inits.push(init);
    if (published instanceof Error) throw published;
    return new Response(published, { headers: { "Content-Type": "text/html" } });
  });
});
afterEach(() => {
  cleanup();
  clock.restore();
  document.head.innerHTML = "";
});

async function tick(ms: number) {
  await act(async () => {
    clock.advance(ms);
    await new Promise((done) => setTimeout(done, 0));
  });
}

const banner = () => screen.queryByText("A new version of Vorpin is ready");

describe("NewVersionBanner", { timeout: 30_000 }, () => {
  it("reads the main script's build name", () => {
    expect(mainScriptName()).toBe("Ab12_c");
    document.head.innerHTML = `<script type="module" src="/src/main.tsx"></script>`;
    expect(mainScriptName()).toBeNull();
  });

  it("checks every five minutes without the cache and shows the banner once the build differs", async () => {
    render(<NewVersionBanner />);
    await tick(VERSION_CHECK_MS - 1);
    expect(requests).toEqual([]);
    await tick(1);
    expect(requests).toEqual(["/?v=" + clock.now()]);
    expect(inits[0]!.cache).toBe("no-store");
    expect(banner()).toBeNull();

    published = new TypeError("Failed to fetch");
    await tick(VERSION_CHECK_MS);
    expect(banner()).toBeNull();

    published = page("Zz98");
    await tick(VERSION_CHECK_MS);
    expect(requests).toHaveLength(3);
    expect(await screen.findByText("A new version of Vorpin is ready")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload" })).toBeTruthy();
  });

  it("checks when the page becomes visible", async () => {
    render(<NewVersionBanner />);
    published = page("Zz98");
    await act(async () => {
      document.dispatchEvent(new Event("visibilitychange"));
      await new Promise((done) => setTimeout(done, 0));
    });
    expect(requests).toHaveLength(1);
    expect(await screen.findByText("A new version of Vorpin is ready")).toBeTruthy();
  });

  it("does nothing on a page without a built main script", async () => {
    document.head.innerHTML = "";
    render(<NewVersionBanner />);
    await tick(VERSION_CHECK_MS * 2);
    expect(requests).toEqual([]);
  });
});
