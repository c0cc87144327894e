import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { ToastProvider } from "../app/ui/index.js";
import { stubService } from "../app/chrome/testSupport.js";
import { AiKeysPanel, removalWarning } from "./AiKeysPanel.js";

afterEach(cleanup);

const json = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
const failure = (status: number, code: string, message: string) => json({ code, message }, status);

function open(keys: unknown[], save: () => Response = () => json({ key: {} }, 201)) {
  const calls: { method: string; body: unknown }[] = [];
  stubService((path, init) => {
    const method = (init.method ?? "GET").toUpperCase();
    calls.push({ method, body: typeof init.body === "string" ? JSON.parse(init.body) : undefined });
    if (method === "GET" && path === "/keys") return json({ keys });
    if (method === "POST" && path === "/keys") return save();
    return undefined;
  });
  render(
    <ToastProvider>
      <AiKeysPanel />
    </ToastProvider>,
  );
  return calls;
}

describe("AI keys", () => {
  it("saves a key of 8 characters or more, and another provider's only with its address", async () => {
    const calls = open([]);
    fireEvent.click(await screen.findByRole("button", { name: "Add a key" }));
    const save = screen.getByRole("button", { name: "Save key" });
    const key = screen.getByLabelText("Paste your key");
    expect(key.hasAttribute("data-feedback-redact")).toBe(true);
    fireEvent.change(key, { target: { value: "sk-ant1" } });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.change(key, { target: { value: "sk-ant12" } });
    expect(save).toHaveProperty("disabled", false);
    fireEvent.click(screen.getByRole("button", { name: "Another" }));
    expect(save).toHaveProperty("disabled", true);
    fireEvent.change(screen.getByLabelText("Its address"), { target: { value: "https://llm.example/v1" } });
    fireEvent.click(save);
    await screen.findByText("Key works. We sent one tiny test message.");
    expect(calls.find((c) => c.method === "POST")?.body).toEqual({ provider: "other", key: "sk-ant12", base_url: "https://llm.example/v1" });
  });

  it("keeps the form open with the service's reason when the test fails", async () => {
    open([], () => failure(422, "key_rejected", "Anthropic did not accept that key."));
    fireEvent.click(await screen.findByRole("button", { name: "Add a key" }));
    fireEvent.change(screen.getByLabelText("Paste your key"), { target: { value: "sk-ant-wrong-key" } });
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await screen.findByText("Anthropic did not accept that key.");
    expect((screen.getByLabelText("Paste your key") as HTMLInputElement).value).toBe("sk-ant-wrong-key");
  });

  it("shows only the last four, and warns how many agents a removal pauses", async () => {
    open([{ id: "k1", provider: "openai", last4: "9XYZ", agents: 2, base_url: null }]);
    await screen.findByText("ending 9XYZ");
    expect(screen.getByText("Used by 2 agents")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(screen.getByRole("alertdialog", { name: "Remove your OpenAI key?" })).toBeTruthy());
    expect(screen.getByText(removalWarning(2))).toBeTruthy();
    expect(removalWarning(2)).toMatch(/^Removing this key will pause 2 agents\./);
    expect(removalWarning(0)).toBe("Nothing is using this key.");
  });
});
