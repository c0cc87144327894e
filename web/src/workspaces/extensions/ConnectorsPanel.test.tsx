import { cleanup, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import type { Role } from "../roles.js";
import { renderScreen, studioView } from "../screenTestSupport.js";
import { json } from "../testSupport.js";
import { ConnectorsPanel } from "./ConnectorsPanel.js";
import type { Connector } from "./types.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

const onedrive = (signedInBy: string, folder?: string): Connector => ({
  id: "c1", kind: "microsoft_files", enabled: true, account: "ann@example.com", last4: null, installation_id: null, allow_writes: false,
  last_error: null, signed_in_by: signedInBy, settings: folder ? { folder: { name: folder } } : {},
});

function open(role: Role, connectors: Connector[], available = { google: true, microsoft: true }) {
  return renderScreen("/p/ab12cd34-studio/extensions?tab=connectors", <ConnectorsPanel />, {
    view: { ...studioView, role },
    routes: (method, path) => {
      if (method === "GET" && path === "/projects/ab12cd34/connectors") return json({ connectors, drive_robot: null, github_app: true });
      if (method === "GET" && path === "/me/connections") return json({ connections: [], available });
      return undefined;
    },
  });
}

describe("the connectors panel", () => {
  it("tells a member who connects, and offers a manager nothing a sign-in that is not set up would need", async () => {
    open("member", []);
    await waitFor(() => expect(screen.getAllByText("The owner or a co-owner can connect this.")).toHaveLength(7));
    expect(screen.queryByRole("button", { name: "Connect GitHub" })).toBeNull();
    cleanup();
    open("admin", [], { google: false, microsoft: false });
    await screen.findByText("Not switched on yet. Vorpin's staff need to set up the Google sign-in first.");
    expect(screen.getByText("Not switched on yet. Vorpin's staff need to set up the Microsoft sign-in first.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Connect Google Drive" })).toBeNull();
    expect(screen.getByRole("button", { name: "Connect GitHub" })).toBeTruthy();
  });

  it("lets only the manager who signed OneDrive in choose its folder", async () => {
    open("admin", [onedrive("someone-else")]);
    await screen.findByText("Connected as ann@example.com · no folder chosen yet");
    expect(screen.getByText("The person who connected it chooses the folder.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Choose a folder" })).toBeNull();
    cleanup();
    open("admin", [onedrive(me.id, "Projects")]);
    await screen.findByText("Connected as ann@example.com · Projects");
    expect(screen.getByRole("button", { name: "Change the folder" })).toBeTruthy();
    expect(screen.getByRole("switch", { name: "OneDrive and SharePoint is on" }).getAttribute("aria-checked")).toBe("true");
  });
});
