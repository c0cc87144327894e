// The call's choices kept per browser, keyed by the signed-in user (or "guest").
export interface DeviceChoice {
  audioinput?: string;
  videoinput?: string;
  audiooutput?: string;
}

const read = (key: string): string | null => {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
};
const write = (key: string, value: string) => {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A full or refused storage only forgets the choice.
  }
};

export const cameraKey = (userId: string | null) => "vorpin.call.camera." + (userId ?? "guest");
export const blurKey = (userId: string | null) => cameraKey(userId) + ".blur";
export const devicesKey = (userId: string | null) => cameraKey(userId) + ".devices";
export const REDUCE_NOISE_KEY = "vorpin.reduceNoise";

/** The stored camera choice, or null when none was made. */
export function storedCamera(userId: string | null): boolean | null {
  const v = read(cameraKey(userId));
  return v === "1" ? true : v === "0" ? false : null;
}
export const storeCamera = (userId: string | null, on: boolean) => write(cameraKey(userId), on ? "1" : "0");
export const storedBlur = (userId: string | null) => read(blurKey(userId)) === "1";
export const storeBlur = (userId: string | null, on: boolean) => write(blurKey(userId), on ? "1" : "0");
export const reduceNoiseWanted = () => read(REDUCE_NOISE_KEY) !== "0";
export const storeReduceNoise = (on: boolean) => write(REDUCE_NOISE_KEY, on ? "1" : "0");

export function storedDevices(userId: string | null): DeviceChoice {
  try {
    const v = JSON.parse(read(devicesKey(userId)) ?? "null") as Record<string, unknown> | null;
    if (!v || typeof v !== "object") return {};
    const out: DeviceChoice = {};
    for (const k of ["audioinput", "videoinput", "audiooutput"] as const) if (typeof v[k] === "string") out[k] = v[k] as string;
    return out;
  } catch {
    return {};
  }
}

export function storeDevice(userId: string | null, kind: keyof DeviceChoice, id: string): void {
  write(devicesKey(userId), JSON.stringify({ ...storedDevices(userId), [kind]: id }));
}
