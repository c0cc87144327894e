import { describe, expect, it } from "vitest";
import type { ProjectSummary } from "../../app/workspaces/index.js";
import { homeRedirect } from "./homeRedirect.js";

const studio: ProjectSummary = { id: "w1", short_id: "ab12cd34", name: "Studio", main_access: true };
const garden: ProjectSummary = { id: "w2", short_id: "cd34ef56", name: "Garden", main_access: false, sub_projects: [{ id: "sp1", name: "Beds", color: "mint" }] };

describe("where / goes instead of the list", () => {
  it.each([
    ["the last workspace on a wide screen", { projects: [studio, garden], lastProject: "cd34ef56-garden", width: 1280 }, "/p/cd34ef56-garden/home?scope=sp1"],
    ["the list on a phone even with one remembered", { projects: [studio, garden], lastProject: "ab12cd34", width: 400 }, null],
    ["the only workspace", { projects: [studio], lastProject: null, width: 400 }, "/p/ab12cd34-studio/home"],
    ["the welcome for someone with nothing", { projects: [], lastProject: null, width: 1280 }, "/new?welcome=1"],
    ["the list for someone whose only workspace was deleted", { projects: [], lastProject: "ab12cd34", width: 1280, deletedCount: 1 }, null],
    ["nothing until the deleted ones are known", { projects: [], lastProject: null, width: 1280, deletedCount: undefined }, null],
  ])("%s", (_what, input, target) => {
    expect(homeRedirect({ deletedCount: 0, firstPage: true, ...input })).toBe(target);
  });

  it("never moves someone who came to / on purpose, however wide the window (the shell is never narrower than 800 px)", () => {
    expect(homeRedirect({ projects: [studio, garden], deletedCount: 1, lastProject: "ab12cd34", width: 1280, firstPage: false })).toBeNull();
    expect(homeRedirect({ projects: [studio], deletedCount: 0, lastProject: null, width: 1280, firstPage: false })).toBeNull();
  });
});
