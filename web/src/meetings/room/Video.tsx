// One track's picture, played muted (sound plays through the call's hidden audio elements).
import { useEffect, useRef } from "react";

export function Video({ track, mirror }: { track: MediaStreamTrack; mirror?: boolean }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    el.srcObject = new MediaStream([track]);
    void el.play().catch(() => undefined);
    return () => {
      el.srcObject = null;
    };
  }, [track]);
  return <video ref={ref} className={mirror ? "call-video mirror" : "call-video"} autoPlay playsInline muted data-identity-video="" />;
}
