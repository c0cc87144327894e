// Presentations drawn as HTML by pptx-preview, cleaned before they are put on the
// page. The reader gets a package whose outside relationships are gone.
import { init } from "pptx-preview";
import { cleanDocument } from "./clean.js";

export async function drawPptx(bytes: Uint8Array, into: HTMLElement, width: number): Promise<void> {
  const holder = document.createElement("div");
  const previewer = init(holder, { width, height: Math.round((width * 9) / 16), mode: "list" });
  await previewer.preview(bytes.slice().buffer);
  cleanDocument(holder);
  into.replaceChildren(...Array.from(holder.childNodes));
  // Slides keep their own size; their wrappers grow with what is inside.
  for (const el of Array.from(into.querySelectorAll<HTMLElement>(".pptx-preview-slide-wrapper, .pptx-preview-wrapper"))) {
    el.style.height = "auto";
    el.style.overflow = "visible";
  }
}
