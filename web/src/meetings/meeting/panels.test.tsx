import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installManualClock } from "../../app/api/testSupport.js";
import { PeoplePicker } from "../list/PeoplePicker.js";
import type { MeetingDetail } from "../room/join.js";
import type { Meeting } from "../types.js";
import { JoinPanel } from "./JoinPanel.js";
import { NotesPanel, NOTES_POLL_MS } from "./NotesPanel.js";

let clock: ReturnType<typeof installManualClock>;
beforeEach(() => {
  clock = installManualClock(new Date(2030, 4, 6, 10, 0, 0).getTime());
});
afterEach(() => {
  cleanup();
  clock.restore();
});

const meeting = (over: Partial<Meeting> = {}): Meeting => ({
  id: "m1", title: "Launch review", voice: false, scheduled_for: null, started_at: null, ended_at: null, created_at: new Date(clock.now()).toISOString(),
  creator_name: "Olivia", attendees: 0, sub_project_id: null, transcript: true, ...over,
});
const detail = (m: Meeting): MeetingDetail => ({
  meeting: { ...m, conversation_id: null, transcript: true }, project: { short_id: "5eed0a01" }, on: true, can_speak: true, can_end: true, limit: 10, in_chat: false,
});

describe("the join panel", () => {
  it("stays shut until a minute before the start, then opens within five seconds without a reload", () => {
    const m = meeting({ scheduled_for: new Date(clock.now() + 61_000).toISOString() });
    const onJoin = vi.fn();
    render(<JoinPanel detail={detail(m)} joinedOnce={false} joining={false} mic cam={false} onMic={() => {}} onCam={() => {}} onJoin={onJoin} />);
    const shut = screen.getByRole("button", { name: /^Opens at / });
    expect((shut as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("A scheduled meeting opens a minute before it starts.")).toBeTruthy();
    act(() => clock.advance(1000));
    act(() => clock.advance(5000));
    const open = screen.getByRole("button", { name: "Join the meeting" });
    expect((open as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(open);
    expect(onJoin).toHaveBeenCalledTimes(1);
  });

  it("reads Rejoin after leaving, and opens at once for a meeting without a time", () => {
    render(<JoinPanel detail={detail(meeting())} joinedOnce joining={false} mic cam onMic={() => {}} onCam={() => {}} onJoin={() => {}} />);
    expect((screen.getByRole("button", { name: "Rejoin" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("the notes", () => {
  it("keeps looking every 15 seconds while an agent writes them, and stops once they are there", () => {
    const reload = vi.fn();
    const writing = meeting({ started_at: new Date(clock.now() - 600_000).toISOString(), ended_at: new Date(clock.now() - 1000).toISOString(), notes_state: "writing" });
    const { rerender } = render(<MemoryRouter><NotesPanel meeting={writing} mayWork base="/p/x" project="x" scopeQuery="" reload={reload} /></MemoryRouter>);
    expect(screen.getByText("An agent is writing the notes from the transcript…")).toBeTruthy();
    act(() => clock.advance(NOTES_POLL_MS - 1));
    expect(reload).not.toHaveBeenCalled();
    act(() => clock.advance(1));
    act(() => clock.advance(NOTES_POLL_MS));
    expect(reload).toHaveBeenCalledTimes(2);
    const written = { ...writing, notes_state: null, notes: "## Open questions\n- Who?", actions: [1, 2, 3].map((n) => ({ title: `Task ${n}`, owner: null, due: null })) };
    rerender(<MemoryRouter><NotesPanel meeting={written} mayWork base="/p/x" project="x" scopeQuery="" reload={reload} /></MemoryRouter>);
    expect(screen.getByRole("button", { name: "Make these 3 tasks" })).toBeTruthy();
    fireEvent.click(screen.getAllByRole("checkbox")[0]!);
    expect(screen.getByRole("button", { name: "Make the 2 tasks" })).toBeTruthy();
    act(() => clock.advance(NOTES_POLL_MS * 3));
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("waits a minute after the end for the writer to begin, then says none were written", () => {
    const reload = vi.fn();
    const m = meeting({ started_at: new Date(clock.now() - 600_000).toISOString(), ended_at: new Date(clock.now() - 50_000).toISOString() });
    const { rerender } = render(<MemoryRouter><NotesPanel meeting={m} mayWork base="/p/x" project="x" scopeQuery="" reload={reload} /></MemoryRouter>);
    expect(screen.getByText("An agent is writing the notes from the transcript…")).toBeTruthy();
    act(() => clock.advance(NOTES_POLL_MS));
    rerender(<MemoryRouter><NotesPanel meeting={{ ...m }} mayWork base="/p/x" project="x" scopeQuery="" reload={reload} /></MemoryRouter>);
    expect(screen.getByText("No notes were written for this meeting.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Write the notes from the transcript" })).toBeTruthy();
  });
});

describe("the people picker", () => {
  const team = Array.from({ length: 40 }, (_, i) => ({ user_id: `p${i}`, name: i < 10 ? `Sam ${i}` : `Person ${i}` }));
  let value: string[] = [];
  function Picker() {
    const [picked, setPicked] = useState<string[]>([]);
    return <PeoplePicker team={team} picked={picked} onPicked={(ids) => { value = ids; setPicked(ids); }} emails={[]} onEmails={() => {}} />;
  }

  it("refuses selecting all of 40 people with the 30-people sentence, and selects a search narrowed to 10", () => {
    value = [];
    render(<Picker />);
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(screen.getByRole("alert").textContent).toBe("Choose up to 30 people and guests. Narrow the search to select fewer people.");
    expect(value).toEqual([]);
    fireEvent.change(screen.getByRole("searchbox", { name: "Find a person" }), { target: { value: "sam" } });
    fireEvent.click(screen.getByRole("button", { name: "Select results" }));
    expect(value).toHaveLength(10);
    expect(screen.getByText("10 selected")).toBeTruthy();
  });
});
