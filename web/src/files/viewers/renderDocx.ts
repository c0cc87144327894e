// Word documents drawn as HTML by docx-preview, cleaned before they are put on the
// page. The reader gets a package whose outside relationships are gone.
import { parseAsync, renderDocument } from "docx-preview";
import { cleanDocument } from "./clean.js";

export async function drawDocx(bytes: Uint8Array, into: HTMLElement, dialogWidth: number): Promise<void> {
  const options = { inWrapper: true, breakPages: true, ignoreHeight: true, ignoreWidth: false, renderAltChunks: false, useBase64URL: false };
  const doc = await parseAsync(new Blob([bytes as BlobPart]), options);
  const nodes = await renderDocument(doc, options);
  const holder = document.createDocumentFragment();
  for (const node of nodes) holder.appendChild(node);
  cleanDocument(holder);
  into.replaceChildren(holder);
  const section = into.querySelector<HTMLElement>("section");
  const sectionWidth = section?.getBoundingClientRect().width ?? 0;
  const wrapper = into.querySelector<HTMLElement>(".docx-wrapper") ?? into;
  if (sectionWidth > dialogWidth) (wrapper.style as CSSStyleDeclaration & { zoom: string }).zoom = String((dialogWidth - 8) / (sectionWidth + 60));
}
