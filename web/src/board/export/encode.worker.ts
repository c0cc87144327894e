// Encodes a board export's picture off the page: the page draws, this turns the
// pixels into PNG or JPEG bytes while the page keeps answering.
interface Ask {
  bitmap: ImageBitmap;
  type: string;
  quality?: number;
}

const scope = self as unknown as { onmessage: ((event: MessageEvent<Ask>) => void) | null; postMessage(message: unknown): void };

scope.onmessage = async (event) => {
  const { bitmap, type, quality } = event.data;
  try {
    if (typeof OffscreenCanvas === "undefined" || !(bitmap instanceof ImageBitmap) || (type !== "image/png" && type !== "image/jpeg")) throw new Error("cannot encode here");
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no 2d context");
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const blob = await canvas.convertToBlob(quality === undefined ? { type } : { type, quality });
    scope.postMessage({ blob });
  } catch {
    scope.postMessage({ failed: true });
  }
};
