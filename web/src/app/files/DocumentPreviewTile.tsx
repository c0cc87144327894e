// The first page of a PDF attachment, made once the tile comes near the view.
import { useEffect, useRef, useState } from "react";
import { firstPagePictures, type FirstPage } from "./firstPage.js";
import type { Attachment } from "./types.js";
import { safeName } from "../names/index.js";

/** `owner`: the signed-in person, so that pictures are kept per person. */
export function DocumentPreviewTile({ attachment, owner }: { attachment: Attachment; owner: string }) {
  const holder = useRef<HTMLSpanElement>(null);
  const [near, setNear] = useState(typeof IntersectionObserver === "undefined");
  const [made, setMade] = useState<FirstPage | null>(null);
  useEffect(() => {
    const element = holder.current;
    if (near || !element) return;
    const observer = new IntersectionObserver((entries) => entries.some((e) => e.isIntersecting) && setNear(true), { rootMargin: "100px" });
    observer.observe(element);
    return () => observer.disconnect();
  }, [near]);
  useEffect(() => {
    if (!near) return;
    let live = true;
    firstPagePictures.picture(owner, attachment).then((p) => live && setMade(p), () => live && setMade(null));
    return () => {
      live = false;
    };
  }, [near, owner, attachment.id, attachment.url, attachment.bytes, attachment.restricted]);
  return (
    <span ref={holder} className="document-preview centered relative clip bg-subtle border-line rounded-md">
      {made ? (
        <>
          <img className="full-width block full-height" src={made.url} alt={"First page of " + safeName(attachment.name)} draggable={false} />
          <span className="document-preview-pages absolute rounded-pill text-white">{made.pages} {made.pages === 1 ? "page" : "pages"}</span>
        </>
      ) : (
        <span className="quiet text-13">PDF · Preview</span>
      )}
    </span>
  );
}
