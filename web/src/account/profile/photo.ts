// The profile picture: the centred square of the picture's shorter side, drawn
// over white onto 256 x 256 and encoded as a JPEG.
export const PHOTO_SIZE = 256;
export const MAX_PHOTO_FILE = 20_971_520;
export const PHOTO_TYPES = ["image/jpeg", "image/png", "image/webp"];

export class PhotoError extends Error {}

export const TOO_LARGE = "Choose a picture smaller than 20 MB.";
export const NOT_OPENED = "That picture could not be opened.";
export const WRONG_KIND = "Choose a JPEG, PNG or WebP picture.";

/** The source square of a picture: its shorter side, centred. */
export function centredSquare(width: number, height: number): { sx: number; sy: number; side: number } {
  const side = Math.min(width, height);
  return { sx: Math.round((width - side) / 2), sy: Math.round((height - side) / 2), side };
}

async function decode(file: Blob): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(file, { imageOrientation: "from-image" });
  } catch {
    throw new PhotoError(NOT_OPENED);
  }
}

/** The picture as the 256 x 256 JPEG that is saved. */
export async function squarePhoto(file: File): Promise<Blob> {
  if (!PHOTO_TYPES.includes(file.type)) throw new PhotoError(WRONG_KIND);
  if (file.size > MAX_PHOTO_FILE) throw new PhotoError(TOO_LARGE);
  const bitmap = await decode(file);
  try {
    const canvas = document.createElement("canvas");
    canvas.width = PHOTO_SIZE;
    canvas.height = PHOTO_SIZE;
    const context = canvas.getContext("2d");
    if (!context) throw new PhotoError(WRONG_KIND);
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, PHOTO_SIZE, PHOTO_SIZE);
    const { sx, sy, side } = centredSquare(bitmap.width, bitmap.height);
    context.drawImage(bitmap, sx, sy, side, side, 0, 0, PHOTO_SIZE, PHOTO_SIZE);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/jpeg", 0.9));
    if (!blob) throw new PhotoError(WRONG_KIND);
    return blob;
  } finally {
    bitmap.close();
  }
}

/** The JPEG's bytes in base64, without the data prefix. */
export async function base64Of(blob: Blob): Promise<string> {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

/** Whether the picture is one the service stores (and so can remove). */
export const storedByService = (url: string | null | undefined) => !!url && url.includes("/api/v1/profile-photos/");
