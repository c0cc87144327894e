// @vitest-environment node
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { ByteBuffer } from "flatbuffers";
import { describe, expect, it } from "vitest";
import { segmenterMetadata, withSegmenterMetadata } from "../../../segmenterModel";

// Reads flatbuffer tables by slot, without generated code.
class Table {
  constructor(readonly bb: ByteBuffer, readonly pos: number) {}
  static root(bytes: Uint8Array): Table {
    const bb = new ByteBuffer(bytes);
    return new Table(bb, bb.readUint32(0));
  }
  field(slot: number): number {
    return this.bb.__offset(this.pos, 4 + 2 * slot);
  }
  table(slot: number): Table {
    return new Table(this.bb, this.bb.__indirect(this.pos + this.field(slot)));
  }
  vector(slot: number): { start: number; length: number } {
    const at = this.pos + this.field(slot);
    return { start: this.bb.__vector(at), length: this.bb.__vector_len(at) };
  }
  at(slot: number, i: number): Table {
    return new Table(this.bb, this.bb.__indirect(this.vector(slot).start + 4 * i));
  }
  string(slot: number): string {
    return this.bb.__string(this.pos + this.field(slot)) as string;
  }
  u32(slot: number): number {
    return this.bb.readUint32(this.pos + this.field(slot));
  }
  u8(slot: number): number {
    return this.bb.readUint8(this.pos + this.field(slot));
  }
  floats(slot: number): number[] {
    const v = this.vector(slot);
    return Array.from({ length: v.length }, (_, i) => this.bb.readFloat32(v.start + 4 * i));
  }
}

const require = createRequire(import.meta.url);
const packaged = readFileSync(join(dirname(require.resolve("@mediapipe/selfie_segmentation")), "selfie_segmentation.tflite"));

describe("the segmenter model the build makes", () => {
  const made = withSegmenterMetadata(packaged);
  const before = Table.root(packaged);
  const after = Table.root(made);

  it("keeps every part of the packaged model, found through the new root", () => {
    expect(new TextDecoder().decode(made.subarray(4, 8))).toBe("TFL3");
    expect(after.u32(0)).toBe(before.u32(0));
    expect(after.string(3)).toBe(before.string(3));
    for (const slot of [1, 2]) {
      const [a, b] = [after.vector(slot), before.vector(slot)];
      expect(a.length).toBe(b.length);
      // The first operator code and subgraph table hold the same bytes as before.
      const [ta, tb] = [after.at(slot, 0), before.at(slot, 0)];
      expect(Buffer.from(made.subarray(ta.pos, ta.pos + 16))).toEqual(Buffer.from(packaged.subarray(tb.pos, tb.pos + 16)));
    }
    expect(after.vector(4).length).toBe(before.vector(4).length + 1);
    // The front moves the old block by a multiple of 16, so its aligned data stays aligned.
    expect((made.length - packaged.length) % 16).toBe(0);
  });

  it("names its metadata buffer, whose flatbuffer says the input is scaled from 0-255 to 0-1", () => {
    const entries = after.vector(6);
    expect(entries.length).toBe(1);
    const entry = after.at(6, 0);
    expect(entry.string(0)).toBe("TFLITE_METADATA");
    const buffer = after.at(4, entry.u32(1));
    const data = buffer.vector(0);
    expect(data.start % 16).toBe(0);
    const bytes = made.subarray(data.start, data.start + data.length);
    expect(Buffer.from(bytes)).toEqual(Buffer.from(segmenterMetadata()));
    expect(new TextDecoder().decode(bytes.subarray(4, 8))).toBe("M001");
    const meta = Table.root(bytes);
    const input = meta.at(3, 0).at(2, 0);
    expect(input.table(3).u8(0)).toBe(2); // image properties
    expect(input.table(3).table(1).u8(0)).toBe(1); // RGB
    const unit = input.at(4, 0);
    expect(unit.u8(0)).toBe(1); // normalisation
    expect(unit.table(1).floats(0)).toEqual([0]);
    expect(unit.table(1).floats(1)).toEqual([255]);
  });

  it("refuses a model that has metadata already", () => {
    expect(() => withSegmenterMetadata(made)).toThrow("the model has metadata already");
  });
});
