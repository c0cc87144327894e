// This copy of the client as a device that can receive transfers.
export const DEVICE_KEY = "vorpin.transfer-device";
export const DEVICE_NAME_KEY = "vorpin.transfer-device-name";

export type Platform = "android" | "ios" | "mac" | "windows" | "linux" | "web";

export function platformOf(userAgent: string): Platform {
  if (userAgent.includes("Android")) return "android";
  if (userAgent.includes("iPhone") || userAgent.includes("iPad")) return "ios";
  if (userAgent.includes("Mac")) return "mac";
  if (userAgent.includes("Win")) return "windows";
  if (userAgent.includes("Linux")) return "linux";
  return "web";
}

export const DEFAULT_NAMES: Record<Platform, string> = {
  mac: "My Mac", windows: "My Windows PC", linux: "My Linux PC", ios: "My iPhone", android: "My Android", web: "My browser",
};

export interface ThisDevice {
  id: string;
  platform: Platform;
  name: string;
}

/** The device's id (made once and kept) and name; null when storage is off. */
export function thisDevice(storage: Storage | null = safeStorage(), userAgent = navigator.userAgent): ThisDevice | null {
  if (!storage) return null;
  try {
    let id = storage.getItem(DEVICE_KEY);
    if (!id || !/^[0-9a-f-]{36}$/i.test(id)) {
      id = crypto.randomUUID();
      storage.setItem(DEVICE_KEY, id);
      if (storage.getItem(DEVICE_KEY) !== id) return null;
    }
    const platform = platformOf(userAgent);
    const chosen = storage.getItem(DEVICE_NAME_KEY);
    return { id, platform, name: chosen && chosen.trim() ? chosen.trim().slice(0, 80) : DEFAULT_NAMES[platform] };
  } catch {
    return null;
  }
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
