import { describe, expect, it } from "vitest";
import { inAppLinkPath, type LinkHosts, parseDeepLink, sharePagePath } from "./links.js";

const TASK = "3f2b8c1e-0000-4000-8000-000000000001";
const MSG = "9a0b1c2d-3e4f-4a5b-8c6d-7e8f90a1b2c3";
const SHARE_TOKEN = "A".repeat(43);

describe("parseDeepLink", () => {
  it.each([
    [`vorpin://open/p/ab12cd34-team/tasks?task=${TASK}&foo=1`, `/p/ab12cd34-team/tasks?task=${TASK}`],
    ["vorpin://open/", "/"],
    ["vorpin://open", "/"],
    ["vorpin://open/projects", "/projects"],
    ["vorpin://open/files?tab=transfers&x=y", "/files?tab=transfers"],
    ["vorpin://open/files?tab=other", "/files"],
    ["vorpin://open/projects?tab=transfers", "/projects"],
    ["vorpin://open/invite/Ab_c-9/", "/invite/Ab_c-9/"],
    ["vorpin://open/meet/room1", "/meet/room1"],
    ["vorpin://open/p/ab12/chat?message=" + MSG.toUpperCase(), "/p/ab12/chat?message=" + MSG.toUpperCase()],
    ["vorpin://open/p/ab12/tasks?scope=MAIN&account=person_1", "/p/ab12/tasks?scope=MAIN&account=person_1"],
    [`vorpin://open/p/ab12/tasks?scope=${TASK}&task=nope`, `/p/ab12/tasks?scope=${TASK}`],
    ["vorpin://open/p/ab12/tasks?scope=some", "/p/ab12/tasks"],
    ["vorpin://open/p/ab12?account=" + "a".repeat(81), "/p/ab12"],
    [`vorpin://open/feedback/${TASK}?account=acc-1&task=${TASK}`, `/feedback/${TASK}?account=acc-1`],
    [`vorpin://open/share/files/${TASK}/?manage=1&task=${TASK}`, `/share/files/${TASK}?manage=1`],
  ])("%s opens %s", (link, path) => {
    expect(parseDeepLink(link)).toBe(path);
  });

  it.each([
    "vorpin://open/admin",
    "vorpin://other/p/x",
    "vorpin://OPEN.example/p/x",
    "https://open/p/x",
    "vorpin://user@open/p/x",
    "vorpin://user:pw@open/p/x",
    "vorpin://open:9000/p/x",
    "vorpin://open/p/x#top",
    "vorpin://open/p/x#",
    "vorpin://open/p/a b",
    "vorpin://open/p/x/%2e%2e/../admin",
    "vorpin://open/p/",
    "vorpin://open/p/x/",
    "vorpin://open/invite/a/b",
    "vorpin://open/invite/",
    "vorpin://open/feedback/not-a-uuid",
    "vorpin://open/files/x",
    "vorpin://open/share/short",
    "not a link",
  ])("refuses %s", (link) => {
    expect(parseDeepLink(link)).toBeNull();
  });
});

describe("sharePagePath", () => {
  const q = (text: string) => new URLSearchParams(text);
  it.each([
    [`/share/folders/${TASK}`, "manage=1&account=me", `/share/folders/${TASK}?manage=1&account=me`],
    [`/share/files/${TASK}`, "manage=2&folder=" + TASK, `/share/files/${TASK}`],
    [`/share/${SHARE_TOKEN}/`, `folder=${TASK}&file=${MSG}&manage=1`, `/share/${SHARE_TOKEN}?file=${MSG}`],
    [`/share/${SHARE_TOKEN}`, `folder=${TASK}&file=bad`, `/share/${SHARE_TOKEN}?folder=${TASK}`],
    [`/share/${"z".repeat(128)}`, "", `/share/${"z".repeat(128)}`],
  ])("%s?%s gives %s", (path, query, expected) => {
    expect(sharePagePath(path, q(query))).toBe(expected);
  });

  it.each([
    `/share/${"z".repeat(42)}`,
    `/share/${"z".repeat(129)}`,
    `/share/files/not-a-uuid`,
    `/share/files/${TASK}/extra`,
    `/share/pictures/${TASK}`,
    `/other/${SHARE_TOKEN}`,
  ])("refuses %s", (path) => {
    expect(sharePagePath(path, q(""))).toBeNull();
  });
});

describe("inAppLinkPath", () => {
  const hosts: LinkHosts = { app: "app.vorpin.test", site: ["vorpin.test", "www.vorpin.test"] };
  const shellPage = "vorpin-app://localhost";
  const browserPage = "http://127.0.0.1:5173";

  it.each([
    ["https://app.vorpin.test/p/ab12/tasks?task=t1&view=board&foo=1", shellPage, "/p/ab12/tasks?task=t1&view=board"],
    ["https://www.vorpin.test/p/ab12/board/b-1", shellPage, "/p/ab12/board/b-1"],
    ["https://vorpin.test/p/ab12/files?tab=" + "x".repeat(101), shellPage, "/p/ab12/files"],
    ["vorpin-app://localhost/p/ab12/chat?message=m_1", shellPage, "/p/ab12/chat?message=m_1"],
    ["http://127.0.0.1:5173/p/ab12/meetings/m1", browserPage, "/p/ab12/meetings/m1"],
    [`https://app.vorpin.test/share/${SHARE_TOKEN}?file=${TASK}`, shellPage, `/share/${SHARE_TOKEN}?file=${TASK}`],
  ])("%s from %s opens %s", (href, page, path) => {
    expect(inAppLinkPath(href, page, hosts)).toBe(path);
  });

  it.each([
    ["https://app.vorpin.test:8443/p/ab12/tasks", shellPage],
    ["http://app.vorpin.test/p/ab12/tasks", shellPage],
    ["https://elsewhere.test/p/ab12/tasks", shellPage],
    ["vorpin-app://localhost/p/ab12/tasks", browserPage],
    ["http://127.0.0.1:5174/p/ab12/tasks", browserPage],
    ["https://user@app.vorpin.test/p/ab12/tasks", shellPage],
    ["https://app.vorpin.test/p/ab12/tasks#c", shellPage],
    ["https://app.vorpin.test/p/ab12/settings", shellPage],
    ["https://app.vorpin.test/p/ab12", shellPage],
    ["https://app.vorpin.test/p/a%20b/tasks", shellPage],
    ["https://app.vorpin.test/admin", shellPage],
    ["mailto:someone@vorpin.test", shellPage],
  ])("refuses %s from %s", (href, page) => {
    expect(inAppLinkPath(href, page, hosts)).toBeNull();
  });
});
