import { describe, expect, it } from "vitest";
import { chooseView, currentViewText, pageScope, savedViewQuery, taskSettings } from "./address.js";
import { shareableAddress } from "./copyLink.js";

const SPACE = "5ace0000-0000-4000-8000-000000000001";

describe("the task page's address", () => {
  it.each([
    ["the address's view", "swimlanes", "board", "own", null, "swimlanes"],
    ["the remembered one", "weekly", "board", "list", "list", "board"],
    ["run as board, without a style", null, null, "board", null, "board"],
    ["the person's style", null, null, "own", "board", "board"],
    ["the list without one", null, null, "own", null, "list"],
  ] as const)("picks %s", (_, address, stored, runAs, style, view) => {
    expect(chooseView(address, stored, taskSettings({ run_as: runAs }), style)).toBe(view);
  });

  it.each([
    ["../x", true, [], "all"],
    ["../x", false, [SPACE], SPACE],
    ["main", false, [SPACE], SPACE],
    [SPACE, false, [], SPACE],
    ["main", true, [], "main"],
  ] as const)("scope %s (Main access %s) is %s", (address, main, spaces, scope) => {
    expect(pageScope(address, main, spaces)).toBe(scope);
  });

  it("lets a saved view set only the known keys, and a scope only when it is one", () => {
    expect(savedViewQuery("?view=list&who=me&evil=1&scope=..%2Fx&task=new&view=board").toString()).toBe("view=list&who=me");
    expect(savedViewQuery(`scope=${SPACE}&order=due`).toString()).toBe(`scope=${SPACE}&order=due`);
  });

  it("names the current view by its keys, with the scope it shows", () => {
    expect(currentViewText(new URLSearchParams("task=x&q=late&view=board&n=3"), "main")).toBe("view=board&q=late&scope=main");
  });

  it("copies an address teammates can open: the web app's inside the shell", () => {
    expect(shareableAddress("/p/ab12cd34/tasks", "?view=list", "vorpin-app://localhost", true, "https://app.vorpin.test")).toBe(
      "https://app.vorpin.test/p/ab12cd34/tasks?view=list",
    );
    expect(shareableAddress("/p/ab12cd34/tasks", "", "https://app.vorpin.test", false, null)).toBe("https://app.vorpin.test/p/ab12cd34/tasks");
  });
});
