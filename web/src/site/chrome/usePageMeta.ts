import { useEffect } from "react";

function descriptionElement(): HTMLMetaElement {
  let meta = document.querySelector<HTMLMetaElement>('meta[name="description"]');
  if (!meta) {
    meta = document.createElement("meta");
    meta.name = "description";
    document.head.appendChild(meta);
  }
  return meta;
}

/** The page's title and description while it is shown; the entry page's come back after. */
export function usePageMeta(title: string, description: string): void {
  useEffect(() => {
    const meta = descriptionElement();
    const before = { title: document.title, description: meta.content };
    document.title = title;
    meta.content = description;
    return () => {
      document.title = before.title;
      meta.content = before.description;
    };
  }, [title, description]);
}
