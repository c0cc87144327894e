// Who made the tones, as the build's settings say.
export interface SoundCredits {
  text: string;
  source: string | null;
  licence: string | null;
  licenceUrl: string | null;
}

const setting = (value: unknown) => (typeof value === "string" && value.trim() !== "" ? value.trim() : null);
const link = (value: unknown) => {
  const text = setting(value);
  return text && /^https:\/\//.test(text) ? text : null;
};

export function soundCredits(): SoundCredits | null {
  const env = import.meta.env;
  const text = setting(env.VITE_SOUND_CREDIT);
  if (!text) return null;
  return { text, source: link(env.VITE_SOUND_SOURCE_URL), licence: setting(env.VITE_SOUND_LICENCE), licenceUrl: link(env.VITE_SOUND_LICENCE_URL) };
}
