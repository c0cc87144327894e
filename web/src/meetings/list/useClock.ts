import { useEffect, useState } from "react";
import { clock, every } from "../../app/api/clock.js";

/** The time now, ticking every `ms` through the app's clock (a fake one in tests). */
export function useClock(ms = 15_000): number {
  const [now, setNow] = useState(() => clock().now());
  useEffect(() => {
    setNow(clock().now());
    return every(ms, () => setNow(clock().now()));
  }, [ms]);
  return now;
}
