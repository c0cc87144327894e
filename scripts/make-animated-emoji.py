#!/usr/bin/python3
# Draws the chat's 24 animated emoji (stickers and big emoji) from the Noto Color
# Emoji font: each a short loop of a gentle bounce, as GIF and animated WebP, plus
# the catalogue. Needs Debian's python3-pil; run it again only to change the set.
# usage: /usr/bin/python3 scripts/make-animated-emoji.py
import json
import math
import os
import re
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "web", "public", "media", "animated-emoji")
SOURCE = os.path.join(HERE, "..", "web", "src", "chat", "composer", "stickers.ts")
FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"
SIZE = 96
FRAMES = 8
FRAME_MS = 110


def catalogue():
    text = open(SOURCE, encoding="utf-8").read()
    return [{"emoji": e, "name": n, "code": c} for e, n, c in re.findall(r'\["([^"]+)", "([^"]+)", "([^"]+)"\]', text)]


def glyph(emoji):
    font = ImageFont.truetype(FONT, 109)
    canvas = Image.new("RGBA", (160, 160), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).text((80, 80), emoji, font=font, embedded_color=True, anchor="mm")
    return canvas.crop(canvas.getbbox())


def frames(emoji):
    base = glyph(emoji)
    out = []
    for i in range(FRAMES):
        phase = math.sin(2 * math.pi * i / FRAMES)
        scale = 0.86 + 0.08 * phase
        side = int(round(max(base.size) * scale * SIZE / 136))
        picture = base.resize((side * base.size[0] // max(base.size), side * base.size[1] // max(base.size)), Image.LANCZOS)
        frame = Image.new("RGBA", (SIZE, SIZE), (0, 0, 0, 0))
        lift = int(round(6 * max(0.0, phase)))
        frame.alpha_composite(picture, ((SIZE - picture.size[0]) // 2, (SIZE - picture.size[1]) // 2 - lift))
        out.append(frame)
    return out


def main():
    os.makedirs(OUT, exist_ok=True)
    items = catalogue()
    assert len(items) == 24, len(items)
    for item in items:
        pictures = frames(item["emoji"])
        pictures[0].save(os.path.join(OUT, item["code"] + ".webp"), save_all=True, append_images=pictures[1:],
                         duration=FRAME_MS, loop=0, quality=50, method=6)
        # GIF has one-bit transparency: the palette keeps a transparent entry.
        paletted = [p.convert("RGBA").quantize(colors=255, method=Image.FASTOCTREE, dither=Image.NONE) for p in pictures]
        paletted[0].save(os.path.join(OUT, item["code"] + ".gif"), save_all=True, append_images=paletted[1:],
                         duration=FRAME_MS, loop=0, disposal=2, optimize=True)
    with open(os.path.join(OUT, "catalog.json"), "w", encoding="utf-8") as f:
        json.dump(items, f, ensure_ascii=False, indent=1)
        f.write("\n")


main()
