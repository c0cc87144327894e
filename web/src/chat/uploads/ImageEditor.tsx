// "Edit image": draw, write, place stickers and crop a queued photo; the original
// stays as it was until the edit is saved as a new PNG in its place.
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { Button } from "../../app/ui/Button.js";
import { Dialog } from "../../app/ui/Dialog.js";
import { Spinner } from "../../app/ui/Spinner.js";
import {
  cropBetween, DEFAULT_COLOUR, drawMarks, EDIT_MAX_BYTES, EDIT_STICKERS, editedName, fitted, MAX_MARKS, MAX_POINTS, MAX_TEXT, penWidth,
  renderEdit, SAVE_FAILED, squareCrop, stickerSize, textSize, TOO_LARGE, type Crop, type Mark,
} from "./imageEdit.js";
import type { QueueItem } from "./queue.js";

type Tool = "draw" | "text" | "sticker" | "crop";

const HELP: Record<Tool, string> = {
  draw: "Draw on the image.",
  crop: "Drag to choose the area to keep.",
  text: "Tap the image to place text or a sticker.",
  sticker: "Tap the image to place text or a sticker.",
};

export function ImageEditor({ item, onClose, onSave }: { item: QueueItem | null; onClose(): void; onSave(file: File): void }) {
  const [image, setImage] = useState<ImageBitmap | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [tool, setTool] = useState<Tool>("draw");
  const [colour, setColour] = useState(DEFAULT_COLOUR);
  const [marks, setMarks] = useState<Mark[]>([]);
  const [crop, setCrop] = useState<Crop | null>(null);
  const [text, setText] = useState("");
  const [sticker, setSticker] = useState<string>(EDIT_STICKERS[0]);
  const [saving, setSaving] = useState(false);
  const canvas = useRef<HTMLCanvasElement>(null);
  const drag = useRef<{ start: [number, number]; stroke?: Mark & { type: "stroke" } } | null>(null);
  const [dragCrop, setDragCrop] = useState<Crop | null>(null);

  useEffect(() => {
    if (!item) return;
    if (item.file.size > EDIT_MAX_BYTES) return setProblem(TOO_LARGE);
    let live = true;
    createImageBitmap(item.file).then((bitmap) => live && setImage(bitmap), () => live && setProblem(SAVE_FAILED));
    return () => {
      live = false;
    };
  }, [item]);

  const size = image ? fitted(image.width, image.height) : null;

  useEffect(() => {
    const c = canvas.current;
    if (!c || !image || !size) return;
    c.width = size.width;
    c.height = size.height;
    const ctx = c.getContext("2d")!;
    ctx.drawImage(image, 0, 0, size.width, size.height);
    drawMarks(ctx, drag.current?.stroke ? [...marks, drag.current.stroke] : marks);
    const shown = dragCrop ?? crop;
    if (shown) {
      ctx.save();
      ctx.fillStyle = "rgb(0 0 0 / 45%)";
      ctx.beginPath();
      ctx.rect(0, 0, size.width, size.height);
      ctx.rect(shown.x, shown.y, shown.w, shown.h);
      ctx.fill("evenodd");
      ctx.strokeStyle = "#fff";
      ctx.lineWidth = Math.max(2, size.width / 400);
      ctx.strokeRect(shown.x, shown.y, shown.w, shown.h);
      ctx.restore();
    }
  });

  const at = (event: PointerEvent<HTMLCanvasElement>): [number, number] => {
    const box = event.currentTarget.getBoundingClientRect();
    return [((event.clientX - box.left) / box.width) * size!.width, ((event.clientY - box.top) / box.height) * size!.height];
  };

  const addMark = (mark: Mark) => setMarks((list) => (list.length >= MAX_MARKS ? list : [...list, mark]));

  const down = (event: PointerEvent<HTMLCanvasElement>) => {
    if (!size) return;
    const point = at(event);
    event.currentTarget.setPointerCapture(event.pointerId);
    if (tool === "draw") {
      if (marks.length >= MAX_MARKS) return;
      drag.current = { start: point, stroke: { type: "stroke", colour, width: penWidth(size.width), points: [point] } };
    } else if (tool === "crop") {
      drag.current = { start: point };
    } else if (tool === "text") {
      const words = text.trim().slice(0, MAX_TEXT);
      if (words) addMark({ type: "text", colour, text: words, x: point[0], y: point[1], size: textSize(size.width) });
    } else {
      addMark({ type: "sticker", emoji: sticker, x: point[0], y: point[1], size: stickerSize(size.width) });
    }
  };

  const move = (event: PointerEvent<HTMLCanvasElement>) => {
    const d = drag.current;
    if (!d || !size) return;
    const point = at(event);
    if (d.stroke) {
      if (d.stroke.points.length < MAX_POINTS) d.stroke.points.push(point);
      setDragCrop((c) => c);
      canvas.current && setMarks((m) => [...m]);
    } else setDragCrop(cropBetween(d.start, point, size.width, size.height));
  };

  const up = () => {
    const d = drag.current;
    drag.current = null;
    if (!d) return;
    if (d.stroke) addMark(d.stroke);
    else {
      if (dragCrop) setCrop(dragCrop);
      setDragCrop(null);
    }
  };

  const save = async () => {
    if (!image || !size || !item) return;
    setSaving(true);
    try {
      const blob = await renderEdit(image, size, marks, crop);
      onSave(new File([blob], editedName(item.file.name), { type: "image/png" }));
    } catch {
      setProblem(SAVE_FAILED);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      title="Edit image"
      onClose={onClose}
      actions={
        <>
          <Button variant="secondary" onClick={onClose}>Cancel</Button>
          <Button onClick={() => void save()} loading={saving} disabled={!image}>Save image</Button>
        </>
      }
    >
      {problem ? <p role="alert" className="error">{problem}</p> : null}
      {!image && !problem ? <Spinner /> : null}
      {image ? (
        <div className="stack gap-2">
          <div className="image-editor-tools row wrap gap-1" role="group" aria-label="Tools">
            {(["draw", "text", "sticker", "crop"] as const).map((t) => (
              <button className="font-inherit pointer bg-surface border-control rounded-pill" key={t} type="button" aria-pressed={tool === t} onClick={() => setTool(t)}>{t[0]!.toUpperCase() + t.slice(1)}</button>
            ))}
            <label className="image-editor-colour">
              <span className="visually-hidden">Colour</span>
              <input className="unpadded" type="color" aria-label="Colour" value={colour} onChange={(e) => setColour(e.target.value)} />
            </label>
            <button className="font-inherit pointer bg-surface border-control rounded-pill" type="button" disabled={marks.length === 0} onClick={() => setMarks((m) => m.slice(0, -1))}>Undo</button>
            <button className="font-inherit pointer bg-surface border-control rounded-pill" type="button" disabled={marks.length === 0 && !crop} onClick={() => (setMarks([]), setCrop(null))}>Reset</button>
          </div>
          {tool === "text" ? (
            <div className="image-editor-row row wrap gap-1">
              <input type="text" aria-label="Text to add" maxLength={MAX_TEXT} value={text} onChange={(e) => setText(e.target.value)} />
              <button className="font-inherit pointer bg-surface border-control rounded-pill" type="button" disabled={text.trim() === ""} onClick={() => {
                addMark({ type: "text", colour, text: text.trim().slice(0, MAX_TEXT), x: size!.width / 10, y: size!.height / 2, size: textSize(size!.width) });
              }}>Add text</button>
            </div>
          ) : null}
          {tool === "sticker" ? (
            <div className="image-editor-row row wrap gap-1" role="group" aria-label="Stickers">
              {EDIT_STICKERS.map((s) => <button className="font-inherit pointer bg-surface border-control rounded-pill" key={s} type="button" aria-pressed={sticker === s} onClick={() => setSticker(s)}>{s}</button>)}
            </div>
          ) : null}
          {tool === "crop" ? (
            <div className="image-editor-row row wrap gap-1">
              <button className="font-inherit pointer bg-surface border-control rounded-pill" type="button" onClick={() => setCrop(squareCrop(size!.width, size!.height))}>Square crop</button>
              <button className="font-inherit pointer bg-surface border-control rounded-pill" type="button" disabled={!crop} onClick={() => setCrop(null)}>Clear crop</button>
            </div>
          ) : null}
          <canvas
            ref={canvas}
            className="image-editor-canvas block max-w-full rounded-sm"
            aria-label={item?.file.name ?? "Image"}
            onPointerDown={down}
            onPointerMove={move}
            onPointerUp={up}
            onPointerCancel={up}
          />
          <p className="quiet text-13 flush">{HELP[tool]} The original stays unchanged until you save.</p>
        </div>
      ) : null}
    </Dialog>
  );
}
