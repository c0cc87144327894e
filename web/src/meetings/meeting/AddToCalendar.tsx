import { CalendarPlus } from "lucide-react";
import { useState } from "react";
import { downloadFromApi } from "../../app/api/index.js";
import { isDesktopShell, openExternal } from "../../app/desktop/index.js";
import { Button } from "../../app/ui/index.js";
import { calendarFileName, googleCalendarUrl } from "./calendar.js";

export interface AddToCalendarProps {
  title: string;
  start: number;
  /** The address the event invites to (the web app's, never the shell's own). */
  address: string;
  /** The service's calendar file route. */
  fileRoute: string;
}

export function AddToCalendar({ title, start, address, fileRoute }: AddToCalendarProps) {
  const [open, setOpen] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const google = () => {
    const url = googleCalendarUrl(title, start, address);
    if (isDesktopShell) void openExternal(url);
    else window.open(url, "_blank", "noopener,noreferrer");
    setOpen(false);
  };
  const file = async () => {
    setProblem(null);
    try {
      await downloadFromApi(fileRoute, calendarFileName(title));
      setOpen(false);
    } catch {
      setProblem("The calendar file could not be made. Try again.");
    }
  };
  return (
    <div className="add-to-calendar inline-flex gap-1 relative">
      <Button variant="secondary" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <CalendarPlus size={16} aria-hidden="true" /> Add to calendar
      </Button>
      {open ? (
        <div className="flex wrap gap-1" role="group" aria-label="Add to calendar">
          <Button variant="ghost" size="sm" onClick={google}>Google Calendar</Button>
          <Button variant="ghost" size="sm" onClick={() => void file()}>Apple, Outlook and others</Button>
        </div>
      ) : null}
      {problem ? <p className="meetings-problem" role="alert">{problem}</p> : null}
    </div>
  );
}
