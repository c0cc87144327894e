import { useMemo } from "react";
import { renderMarkdown } from "./render";
import "./rich.css";

export function RichText({ text, className }: { text: string; className?: string }) {
  const html = useMemo(() => renderMarkdown(text), [text]);
  return <div className={className ? `rich ${className}` : "rich"} dangerouslySetInnerHTML={{ __html: html }} />;
}
