// One track's picture, played muted (sound plays through the call's hidden audio elements).
import { memo, useEffect, useRef } from "react";

function VideoView({ track, mirror, contain }: { track: MediaStreamTrack; mirror?: boolean; contain?: boolean }) {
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
  const classes = ["call-video full-width full-height", mirror ? "mirror" : "", contain ? "contain" : ""].filter(Boolean).join(" ");
  return <video ref={ref} className={classes} autoPlay playsInline muted data-identity-video="" />;
}

export const Video = memo(VideoView);
