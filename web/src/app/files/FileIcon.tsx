// The page drawing of a file (or its thumbnail), and the folder drawing.
import { Archive, Box, File, FileAudio, FileImage, FileSpreadsheet, FileText, FileVideo, Mic, Presentation } from "lucide-react";
import type { ComponentType } from "react";
import { CATEGORIES, extensionOf, fileCategory, type FileCategory } from "./kinds.js";
import type { AttachmentKind } from "./types.js";

const CATEGORY_ICONS: Record<FileCategory, ComponentType<{ size?: number; color?: string; strokeWidth?: number }>> = {
  word: FileText, sheet: FileSpreadsheet, slides: Presentation, pdf: FileText, image: FileImage, video: FileVideo,
  audio: FileAudio, archive: Archive, model: Box, text: FileText,
};

export interface FileIconProps {
  name: string;
  kind?: AttachmentKind | null;
  size?: number;
  thumb?: string | null;
}

export function FileIcon({ name, kind, size = 40, thumb }: FileIconProps) {
  if (thumb) {
    return <img className="file-icon-thumb rounded-sm" src={thumb} alt="" width={size} height={size} referrerPolicy="no-referrer" draggable={false} />;
  }
  const category = fileCategory(name);
  const voice = kind === "voice";
  const colour = voice ? "var(--color-agent)" : category ? `var(${CATEGORIES[category].colour})` : "var(--color-text-quiet)";
  const bandText = category && CATEGORIES[category].darkText ? "var(--color-ink)" : "#fff";
  const extension = extensionOf(name).toUpperCase();
  const label = extension.length > 0 && extension.length <= 4 && !voice ? extension : null;
  const Icon = voice ? Mic : category ? CATEGORY_ICONS[category] : File;
  return (
    <svg className="file-icon" width={size * 0.8} height={size} viewBox="0 0 32 40" aria-hidden="true">
      <path d="M3 1h18l8 8v28a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V3a2 2 0 0 1 2-2z" fill="var(--color-surface)" stroke="var(--color-line-strong)" />
      <path d="M21 1v6a2 2 0 0 0 2 2h6" fill="none" stroke="var(--color-line-strong)" />
      <path d="M7 13h14M7 18h18" stroke={colour} strokeOpacity="0.35" strokeWidth="2" strokeLinecap="round" />
      <rect x="1" y="25" width="30" height="14" rx="2" fill={colour} />
      {label ? (
        <text x="16" y="35" textAnchor="middle" fontSize={label.length === 4 ? 8 : 9} fontWeight="700" fill={bandText} fontFamily="var(--font-ui)">
          {label}
        </text>
      ) : (
        <foreignObject x="10" y="26" width="12" height="12">
          <Icon size={12} color={bandText} strokeWidth={2.4} />
        </foreignObject>
      )}
    </svg>
  );
}

export function FolderIcon({ size = 40 }: { size?: number }) {
  return (
    <svg className="folder-icon" width={size} height={(size * 32) / 40} viewBox="0 0 40 32" aria-hidden="true">
      <path d="M2 5a3 3 0 0 1 3-3h10l4 4h16a3 3 0 0 1 3 3v2H2z" fill="var(--color-marmalade-line)" />
      <path d="M2 10h36v17a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3z" fill="var(--color-marmalade)" />
    </svg>
  );
}
