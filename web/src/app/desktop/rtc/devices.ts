// getUserMedia and enumerateDevices over the engine: the shell's own devices, opened
// by the shell (after the window's media decision allows them).
import { call } from "../../bridge/commands.js";
import { engineError } from "./engine.js";
import { openEngineTrack } from "./localTracks.js";
import { media } from "./media.js";

export async function getUserMedia(constraints: MediaStreamConstraints = {}): Promise<MediaStream> {
  const { audio, video } = constraints;
  if (!audio && !video) throw new TypeError("Ask for audio, video or both.");
  const tracks: MediaStreamTrack[] = [];
  try {
    if (audio) tracks.push(await openEngineTrack("audio", audio));
    if (video) tracks.push(await openEngineTrack("video", video));
  } catch (e) {
    // One of the two failed: the other is not kept open.
    for (const t of tracks) t.stop();
    throw e;
  }
  return media().stream(tracks);
}

class ShellMediaDeviceInfo {
  constructor(
    readonly deviceId: string,
    readonly kind: MediaDeviceKind,
    readonly label: string,
    readonly groupId = "",
  ) {}
  toJSON() {
    return { deviceId: this.deviceId, kind: this.kind, label: this.label, groupId: this.groupId };
  }
}

export async function enumerateDevices(): Promise<MediaDeviceInfo[]> {
  let list;
  try {
    list = await call("media_devices");
  } catch (refusal) {
    throw engineError(refusal);
  }
  const kinds = new Set(["audioinput", "videoinput", "audiooutput"]);
  return list
    .filter((d) => kinds.has(d.kind))
    .map((d) => new ShellMediaDeviceInfo(d.deviceId, d.kind as MediaDeviceKind, d.label) as unknown as MediaDeviceInfo);
}
