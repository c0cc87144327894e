import { describe, expect, it } from "vitest";
import { developerLinks } from "./DevelopersPage.js";

describe("the developer guide's links", () => {
  it("all lead to the configured API origin", () => {
    expect(developerLinks("https://api.vorpin.example")).toEqual({
      reference: "https://api.vorpin.example/",
      yaml: "https://api.vorpin.example/openapi.yaml",
      json: "https://api.vorpin.example/openapi.json",
      plans: "https://api.vorpin.example/api/v1/plans",
      mcp: "https://api.vorpin.example/mcp",
      me: "https://api.vorpin.example/api/v1/me",
      projects: "https://api.vorpin.example/api/v1/projects",
    });
  });
});
