// Inside the shell, where calls cannot run, a screen or window can still be
// tried out: the native share's stream plays in a preview until it is stopped.
import { useEffect, useRef, useState } from "react";
import { Button } from "../../app/ui/index.js";
import "./share.css";

export function SharePreview() {
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const video = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const el = video.current;
    if (!el || !stream) return;
    el.srcObject = stream;
    void el.play().catch(() => undefined);
    const track = stream.getVideoTracks()[0];
    const ended = () => setStream(null);
    track?.addEventListener("ended", ended);
    return () => {
      track?.removeEventListener("ended", ended);
      el.srcObject = null;
    };
  }, [stream]);
  useEffect(() => () => stream?.getTracks().forEach((t) => t.stop()), [stream]);
  const start = async () => {
    setProblem(null);
    setBusy(true);
    try {
      const { nativeScreenCapture } = await import("./nativeScreenCapture.js");
      setStream(await nativeScreenCapture());
    } catch (e) {
      if (!(e instanceof Error && e.name === "AbortError")) setProblem(e instanceof Error && e.message ? e.message : "That did not work. Try again.");
    } finally {
      setBusy(false);
    }
  };
  const stop = () => {
    stream?.getTracks().forEach((t) => t.stop());
    setStream(null);
  };
  return (
    <div className="share-preview stack items-start gap-2">
      {stream ? (
        <>
          <video ref={video} className="share-preview-video rounded-sm" autoPlay playsInline muted data-share-preview="" />
          <Button variant="secondary" onClick={stop}>Stop the preview</Button>
        </>
      ) : <Button variant="secondary" loading={busy} onClick={() => void start()}>Preview screen sharing</Button>}
      {problem ? <p role="alert" className="share-problem flush">{problem}</p> : null}
    </div>
  );
}
