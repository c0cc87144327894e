// The further images of a report: PNG or JPEG, 1 byte to 3 MiB, three at most.
export const MAX_IMAGES = 3;
export const MAX_IMAGE_BYTES = 3_145_728;
export const WRONG_IMAGES = "Choose PNG or JPEG images up to 3 MB each.";
export const TOO_MANY = "You can add up to three images to this report.";
export const NOT_OPENED = "An additional image could not be opened. Choose it again.";

export interface ImageChoice {
  accepted: File[];
  message: string | null;
}

/** Which of `files` join the `already` chosen images, and what to say about the rest. */
export function chooseImages(files: readonly File[], already: number): ImageChoice {
  const fitting = files.filter((f) => (f.type === "image/png" || f.type === "image/jpeg") && f.size >= 1 && f.size <= MAX_IMAGE_BYTES);
  const room = Math.max(0, MAX_IMAGES - already);
  const accepted = fitting.slice(0, room);
  let message: string | null = null;
  if (fitting.length < files.length) message = WRONG_IMAGES;
  else if (fitting.length > room) message = TOO_MANY;
  return { accepted, message };
}

export function readDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error(NOT_OPENED)));
    reader.onerror = () => reject(new Error(NOT_OPENED));
    reader.readAsDataURL(file);
  });
}
