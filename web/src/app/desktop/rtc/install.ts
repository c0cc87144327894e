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

// The web view may drop the script object of navigator.mediaDevices when nothing holds it
// and make a fresh one without what was set on it: the methods go on the prototype,
// and the object is held here.
export let heldDevices: MediaDevices | null = null;

export function installShellRtc(target: typeof globalThis = globalThis): void {
  for (const [name, value] of Object.entries(GLOBALS)) {
    Object.defineProperty(target, name, { value, configurable: true, writable: true });
  }
  const nav = target.navigator;
  if (nav) {
    let devices: MediaDevices | undefined = nav.mediaDevices;
    if (!devices) {
      devices = new EventTarget() as MediaDevices;
      Object.defineProperty(nav, "mediaDevices", { value: devices, configurable: true });
    }
    heldDevices = devices;
    const proto = Object.getPrototypeOf(devices) as object;
    for (const holder of proto && proto !== EventTarget.prototype ? [proto, devices] : [devices]) {
      Object.defineProperty(holder, "getUserMedia", { value: getUserMedia, configurable: true, writable: true });
      Object.defineProperty(holder, "enumerateDevices", { value: enumerateDevices, configurable: true, writable: true });
    }
  }
  if (target === globalThis) installPlayedByShell();
}
