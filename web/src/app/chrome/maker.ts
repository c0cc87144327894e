// The maker's credit at the foot of the account menu; name and address are build
// settings, and without both there is no credit.
function setting(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : null;
}

function webAddress(value: unknown): string | null {
  const text = setting(value);
  if (!text) return null;
  try {
    const url = new URL(text);
    return url.protocol === "https:" || url.protocol === "http:" ? url.href : null;
  } catch {
    return null;
  }
}

export interface MakerCredit {
  name: string;
  url: string;
}

export function makerCredit(name: unknown = import.meta.env.VITE_MAKER_NAME, url: unknown = import.meta.env.VITE_MAKER_URL): MakerCredit | null {
  const who = setting(name);
  const where = webAddress(url);
  return who && where ? { name: who, url: where } : null;
}
