// Puts the layer in the page's globals, where the call library looks for the standard
// interface: only inside the shell (which calls this), and only once the engine said
// it can run calls on this machine.
import { ShellRTCDataChannel } from "./dataChannel.js";
import {
  ShellRTCDataChannelEvent, ShellRTCIceCandidate, ShellRTCPeerConnectionIceEvent, ShellRTCSessionDescription, ShellRTCTrackEvent,
} from "./descriptions.js";
import { enumerateDevices, getUserMedia } from "./devices.js";
import { ShellRTCPeerConnection } from "./peerConnection.js";
import { installPlayedByShell } from "./playedByShell.js";
import { ShellRTCRtpReceiver, ShellRTCRtpSender, ShellRTCRtpTransceiver } from "./rtp.js";

const GLOBALS: Record<string, unknown> = {
  RTCPeerConnection: ShellRTCPeerConnection,
  RTCRtpSender: ShellRTCRtpSender,
  RTCRtpReceiver: ShellRTCRtpReceiver,
  RTCRtpTransceiver: ShellRTCRtpTransceiver,
  RTCDataChannel: ShellRTCDataChannel,
  RTCSessionDescription: ShellRTCSessionDescription,
  RTCIceCandidate: ShellRTCIceCandidate,
  RTCPeerConnectionIceEvent: ShellRTCPeerConnectionIceEvent,
  RTCTrackEvent: ShellRTCTrackEvent,
  RTCDataChannelEvent: ShellRTCDataChannelEvent,
};

export function installShellRtc(target: typeof globalThis = globalThis): void {
  for (const [name, value] of Object.entries(GLOBALS)) {
    Object.defineProperty(target, name, { value, configurable: true, writable: true });
  }
  if (target === globalThis) installPlayedByShell();
  const nav = target.navigator;
  if (!nav) return;
  let devices: MediaDevices | undefined = nav.mediaDevices;
  if (!devices) {
    devices = new EventTarget() as MediaDevices;
    Object.defineProperty(nav, "mediaDevices", { value: devices, configurable: true });
  }
  Object.defineProperty(devices, "getUserMedia", { value: getUserMedia, configurable: true, writable: true });
  Object.defineProperty(devices, "enumerateDevices", { value: enumerateDevices, configurable: true, writable: true });
}
