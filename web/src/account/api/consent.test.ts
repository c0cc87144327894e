import { describe, expect, it } from "vitest";
import { adminDecision, NOT_APPROVED_REASON } from "../connections/adminDecision.js";
import { consentRefusal, denyAddress, INCOMPLETE, readConsentQuery, UNSAFE, UNSUPPORTED, wantsWrite } from "./consent.js";
import { claudeCommand, cursorConfig } from "./tokens.js";

const CHALLENGE = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

describe("an app's sign-in request", () => {
  const query = (over: Record<string, string | null> = {}) => {
    const q = new URLSearchParams({ response_type: "code", client_id: "app_1", redirect_uri: "http://127.0.0.1:9/cb", code_challenge: CHALLENGE, code_challenge_method: "S256" });
    for (const [k, v] of Object.entries(over)) (v === null ? q.delete(k) : q.set(k, v));
    return readConsentQuery("?" + q.toString());
  };
  it.each([
    ["a safe request", {}, null],
    ["another response type", { response_type: "token" }, UNSUPPORTED],
    ["no client", { client_id: null }, INCOMPLETE],
    ["no return address", { redirect_uri: null }, INCOMPLETE],
    ["the plain method", { code_challenge_method: "plain" }, UNSAFE],
    ["a 42-character challenge", { code_challenge: CHALLENGE.slice(1) }, UNSAFE],
    ["a 44-character challenge", { code_challenge: CHALLENGE + "A" }, UNSAFE],
    ["a challenge outside URL-safe base64", { code_challenge: CHALLENGE.slice(1) + "=" }, UNSAFE],
  ])("%s: %s", (_what, over, refusal) => expect(consentRefusal(query(over))).toBe(refusal));

  it("preselects changes for the write scope, and denies with the app's state", () => {
    expect(wantsWrite("vorpin:read vorpin:write")).toBe(true);
    expect(wantsWrite("vorpin:read")).toBe(false);
    expect(denyAddress("http://127.0.0.1:9/cb?x=1", "s1")).toBe("http://127.0.0.1:9/cb?x=1&error=access_denied&state=s1");
  });

  it("builds the apps' settings with the token", () => {
    expect(claudeCommand("T")).toMatch(/^claude mcp add --transport http vorpin \S+\/mcp --header "Authorization: Bearer T"$/);
    expect(JSON.parse(cursorConfig("T")).mcpServers.vorpin.headers).toEqual({ Authorization: "Bearer T" });
  });
});

describe("an administrator's decision", () => {
  it.each([
    ["?admin_consent=True&state=admin", { ok: true, reason: null }],
    ["?state=admin&error=access_denied", { ok: false, reason: NOT_APPROVED_REASON }],
    ["?state=admin&error=x&error_description=%3Cb%3EPolicy%3C%2Fb%3E", { ok: false, reason: "<b>Policy</b>" }],
    ["?code=abc&state=other", null],
  ])("%s", (search, decision) => expect(adminDecision(search)).toEqual(decision));
});
