// The incoming-call ring: the "incoming" sound on a loop and, where the device
// can, a vibration pattern every 4 seconds, for as long as `ringing` holds.
import { useEffect } from "react";
import { every } from "../api/clock.js";
import { playSound } from "./playSound";

export const RING_VIBRATION = [300, 150, 300];
export const RING_VIBRATION_EVERY_MS = 4_000;

function vibrate(pattern: number | number[]): void {
  try {
    if (typeof navigator.vibrate === "function") navigator.vibrate(pattern);
  } catch {
    // Vibration is a courtesy; a device that refuses it still rings.
  }
}

export function useIncomingRing(ringing: boolean): void {
  useEffect(() => {
    if (!ringing) return;
    const sound = playSound("incoming", { loop: true });
    vibrate(RING_VIBRATION);
    const stopVibrating = every(RING_VIBRATION_EVERY_MS, () => vibrate(RING_VIBRATION));
    return () => {
      sound.stop();
      stopVibrating();
      vibrate(0);
    };
  }, [ringing]);
}
