// The call's device choice: microphone, camera and speaker, switched while
// the call runs (the choice is kept for the next call by the call media).
import { useEffect, useRef, useState } from "react";
import type { CallValue } from "../call/LiveCallProvider.js";

type Kind = "audioinput" | "videoinput" | "audiooutput";
const KINDS: { kind: Kind; label: string }[] = [
  { kind: "audioinput", label: "Microphone" },
  { kind: "videoinput", label: "Camera" },
  { kind: "audiooutput", label: "Speaker" },
];

export function DevicePickers({ call }: { call: Pick<CallValue, "devices" | "switchDevice"> }) {
  const [lists, setLists] = useState<Record<Kind, MediaDeviceInfo[]> | null>(null);
  const [picked, setPicked] = useState<Partial<Record<Kind, string>>>({});
  // The call's operations are new objects on every change of the call; the lists load once, and on a device change.
  const callRef = useRef(call);
  callRef.current = call;
  useEffect(() => {
    let gone = false;
    const load = () => void callRef.current.devices().then((l) => !gone && setLists(l), () => undefined);
    load();
    navigator.mediaDevices?.addEventListener?.("devicechange", load);
    return () => {
      gone = true;
      navigator.mediaDevices?.removeEventListener?.("devicechange", load);
    };
  }, []);
  if (!lists) return null;
  return (
    <div className="call-devices flex wrap">
      {KINDS.map(({ kind, label }) => {
        const devices = lists[kind].filter((d) => d.deviceId !== "");
        if (devices.length === 0) return null;
        return (
          <label key={kind} className="call-device stack gap-1 text-13">
            <span>{label}</span>
            <select className="rounded-sm" value={picked[kind] ?? ""} onChange={(e) => {
              const id = e.target.value;
              setPicked((p) => ({ ...p, [kind]: id }));
              if (id) void callRef.current.switchDevice(kind, id);
            }}>
              <option value="">Keep the one in use</option>
              {devices.map((d) => <option key={d.deviceId} value={d.deviceId}>{d.label || "Unnamed device"}</option>)}
            </select>
          </label>
        );
      })}
    </div>
  );
}
