import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { accountsModule, fakeAccounts, me } from "../../app/signin/fakeAccounts.js";
import { ToastProvider } from "../../app/ui/index.js";
import { json, stubService } from "../testSupport.js";
import { NewWorkspacePage } from "./NewWorkspacePage.js";
import { AddressChips } from "./SetupFlow.js";

const fake = vi.hoisted(() => ({ current: null as unknown as ReturnType<typeof fakeAccounts> }));
vi.mock("../../app/accounts/index.js", async (importOriginal) => accountsModule(() => fake.current, importOriginal as never));
// The page's frame is the app's, tested with the chrome; here only the form matters.
vi.mock("../../app/chrome/index.js", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../app/chrome/index.js")>()),
  AppFrame: ({ children }: { children: React.ReactNode }) => <>{children}</>,
}));

beforeEach(() => {
  fake.current = fakeAccounts();
  fake.current.state = { status: "signedIn", uid: "uid-ann", me };
});
afterEach(cleanup);

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

describe("the new workspace page", () => {
  it("needs a name and a first Space name, then makes the workspace and opens its setup", async () => {
    const calls = stubService((method, path) => {
      if (path === "/starters") return json({ starters: [] });
      if (method === "POST" && path === "/projects") return json({ project: { id: "w9", short_id: "cafe0001", name: "Moon Base", visibility: "private", plan: "free" } }, 201);
      return undefined;
    });
    render(
      <ToastProvider>
        <MemoryRouter initialEntries={["/new"]}>
          <Routes>
            <Route path="/new" element={<NewWorkspacePage />} />
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </MemoryRouter>
      </ToastProvider>,
    );
    const next = screen.getByRole("button", { name: "Next: your agent" });
    expect(next).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("What are you making?"), { target: { value: "Moon Base" } });
    expect(next).toHaveProperty("disabled", false);
    fireEvent.change(screen.getByLabelText("First Space name"), { target: { value: " " } });
    expect(next).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("First Space name"), { target: { value: "Crew" } });
    expect(screen.getByText("Moon Base will be private. Only invited people can see it.")).toBeTruthy();
    fireEvent.click(next);
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/p/cafe0001-moon-base/setup?step=agent"));
    expect(calls.find((c) => c.method === "POST")?.body).toEqual({
      name: "Moon Base", main_space_name: "Crew", initials: "MB", color: "marmalade", visibility: "private", discoverable: false, invites: [], description: "",
    });
  });
});

describe("the team step's address field", () => {
  function Chips({ limit }: { limit: number }) {
    const [chips, setChips] = useState<string[]>([]);
    return <AddressChips chips={chips} onChips={setChips} limit={limit} />;
  }

  it("takes addresses until the plan's limit, then offers no field for a fifth on Free", () => {
    render(<Chips limit={4} />);
    for (const n of [1, 2, 3, 4]) {
      const field = screen.getByPlaceholderText("Add an email");
      fireEvent.change(field, { target: { value: `Person${n}@Vorpin.test` } });
      fireEvent.keyDown(field, { key: n % 2 ? "Enter" : "," });
    }
    expect(screen.getAllByRole("button", { name: /^Remove person\d@vorpin\.test$/ })).toHaveLength(4);
    expect(screen.queryByPlaceholderText("Add an email")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Remove person4@vorpin.test" }));
    const field = screen.getByPlaceholderText("Add an email");
    fireEvent.change(field, { target: { value: "PERSON1@vorpin.test" } });
    fireEvent.blur(field);
    expect(screen.getByText("You've already added that one.")).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });
    fireEvent.keyDown(field, { key: "Backspace" });
    expect(screen.getAllByRole("button", { name: /^Remove / })).toHaveLength(2);
  });
});
