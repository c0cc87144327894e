// @vitest-environment node
import { describe, expect, it } from "vitest";
import { CRAWL_DISALLOWED, PUBLIC_PATHS, securityExpiry, siteFiles } from "../../siteFiles";

const env = {
  VITE_PUBLIC_HOST: "vorpin.example",
  VITE_API_ORIGIN: "https://api.vorpin.example",
  VITE_WEB_APP_ORIGIN: "https://app.vorpin.example",
  VITE_SECURITY_EMAIL: "security@vorpin.example",
  VITE_CONTACT_EMAIL: "hello@vorpin.example",
  VITE_MICROSOFT_APP_ID: "0b6e1f52-3d2a-4c1e-9f00-5a7d3c2b1e44",
};
const files = siteFiles(env, new Date("2026-03-09T12:00:00Z"));

describe("the site's static files", () => {
  it("lets crawlers onto the public pages only, and names the sitemap and the summary", () => {
    const lines = files["robots.txt"]!.split("\n");
    expect(lines).toContain("Allow: /$");
    for (const path of PUBLIC_PATHS.filter((p) => p !== "/")) expect(lines).toContain("Allow: " + path);
    for (const path of CRAWL_DISALLOWED) expect(lines).toContain("Disallow: " + path);
    expect(lines).toContain("Sitemap: https://vorpin.example/sitemap.xml");
    expect(files["robots.txt"]).toContain("https://vorpin.example/llms.txt");
  });

  it("lists the eight public pages on the apex host in the sitemap", () => {
    const locs = [...files["sitemap.xml"]!.matchAll(/<loc>([^<]+)<\/loc>/g)].map((m) => m[1]);
    expect(locs).toEqual([
      "https://vorpin.example/",
      "https://vorpin.example/pricing",
      "https://vorpin.example/downloads",
      "https://vorpin.example/developers",
      "https://vorpin.example/contact",
      "https://vorpin.example/cookies",
      "https://vorpin.example/terms",
      "https://vorpin.example/privacy",
    ]);
  });

  it("points the summary at the configured API and site", () => {
    expect(files["llms.txt"]).toContain("https://api.vorpin.example/api/v1/plans");
    expect(files["llms.txt"]).toContain("https://api.vorpin.example/mcp");
    expect(files["llms.txt"]).toContain("https://vorpin.example/developers");
  });

  it("carries the publisher's application id and a security contact that expires", () => {
    expect(JSON.parse(files[".well-known/microsoft-identity-association.json"]!)).toEqual({
      associatedApplications: [{ applicationId: "0b6e1f52-3d2a-4c1e-9f00-5a7d3c2b1e44" }],
    });
    expect(files[".well-known/security.txt"]).toContain("Contact: mailto:security@vorpin.example\nExpires: 2027-03-01T00:00:00Z\n");
    expect(securityExpiry(new Date("2026-12-31T23:00:00Z"))).toBe("2027-12-01T00:00:00Z");
  });

  it.each([
    ["a host with a path", { VITE_PUBLIC_HOST: "vorpin.example/x" }],
    ["an application id that is no UUID", { VITE_MICROSOFT_APP_ID: "not-an-id" }],
    ["a missing security address", { VITE_SECURITY_EMAIL: undefined }],
  ])("refuses %s", (_case, change) => {
    expect(() => siteFiles({ ...env, ...change })).toThrow();
  });
});
