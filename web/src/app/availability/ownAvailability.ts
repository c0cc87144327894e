// The signed-in person's own availability: loaded from the service, saved back,
// and fresh again whenever something says it changed.
import { useCallback, useEffect, useRef, useState } from "react";
import { every } from "../api/clock.js";
import { apiPut, apiRequest, clock } from "../api/index.js";
import type { Availability } from "../ui/index.js";

/** Raised after a change of one's own availability; listeners load it again. */
export const AVAILABILITY_EVENT = "vorpin.availability";

export const BUTTON_REFRESH_MS = 30_000;
// A timer cannot wait longer than this.
export const MAX_TIMER_MS = 2_147_000_000;
const AFTER_END_MS = 25;

export type AvailabilityStatus = Availability["status"];

export function loadOwnAvailability(): Promise<Availability | null> {
  return apiRequest<{ availability?: Availability | null }>("/me/availability").then((answer) => answer?.availability ?? null);
}

export function saveOwnAvailability(status: AvailabilityStatus, endsAt: string | null): Promise<unknown> {
  return apiPut("/me/availability", { status, ends_at: endsAt });
}

export function announceAvailability(): void {
  window.dispatchEvent(new Event(AVAILABILITY_EVENT));
}

function validTime(value: string | null | undefined): number | null {
  if (!value) return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

export interface OwnAvailability {
  record: Availability | null;
  loaded: boolean;
  reload(): void;
}

/**
 * The record of `personId` (none: nothing is loaded), reloaded on window focus,
 * on the availability event, right after an end time passes and, with `poll`,
 * every 30 seconds. Answers for another person or an older load are dropped.
 */
export function useOwnAvailability(personId: string | null, { poll = false } = {}): OwnAvailability {
  const [state, setState] = useState<{ person: string | null; record: Availability | null; loaded: boolean }>({ person: null, record: null, loaded: false });
  const serial = useRef(0);

  const reload = useCallback(() => {
    if (!personId) return;
    const mine = ++serial.current;
    loadOwnAvailability().then(
      (record) => mine === serial.current && setState({ person: personId, record, loaded: true }),
      () => {},
    );
  }, [personId]);

  useEffect(() => {
    if (!personId) return;
    reload();
    const stop = poll ? every(BUTTON_REFRESH_MS, reload) : () => {};
    window.addEventListener("focus", reload);
    window.addEventListener(AVAILABILITY_EVENT, reload);
    return () => {
      // Whatever is still on its way belongs to a screen that is gone.
      serial.current++;
      stop();
      window.removeEventListener("focus", reload);
      window.removeEventListener(AVAILABILITY_EVENT, reload);
    };
  }, [personId, poll, reload]);

  const current = state.person === personId ? state : { record: null, loaded: false };
  const endsAt = validTime(current.record?.ends_at);

  // An out-of-office with an end turns into something else by itself: look again just after it.
  useEffect(() => {
    if (endsAt === null) return;
    const on = clock();
    let handle: unknown;
    const wait = () => {
      const left = endsAt - on.now();
      if (left < 0) {
        reload();
        return;
      }
      handle = on.setTimeout(wait, Math.min(left + AFTER_END_MS, MAX_TIMER_MS));
    };
    wait();
    return () => on.clearTimeout(handle);
  }, [endsAt, reload]);

  return { record: current.record, loaded: current.loaded, reload };
}
