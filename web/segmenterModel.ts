// The background segmenter needs a TFLite model that says how its input is
// scaled (normalisation metadata). The selfie segmentation model that a registry
// package ships has none, so the build writes it in: a metadata flatbuffer
// ("M001") in a new buffer named "TFLITE_METADATA", and a new root table in front
// of the untouched original, whose own offsets stay valid because it moves as one
// block by a multiple of 16 bytes.
import { Builder } from "flatbuffers";

// Field slots of the metadata schema's tables.
const META = { name: 0, description: 1, version: 2, subgraphs: 3, minParser: 7 };
const SUBGRAPH = { inputs: 2, outputs: 3 };
const TENSOR = { name: 0, description: 1, content: 3, processUnits: 4 };
const CONTENT = { propertiesType: 0, properties: 1 };
const PROCESS_UNIT = { optionsType: 0, options: 1 };
const NORMALIZATION = { mean: 0, std: 1 };
const IMAGE_PROPERTIES = { colorSpace: 0 };
const IMAGE_PROPERTIES_TYPE = 2;
const NORMALIZATION_TYPE = 1;
const RGB = 1;
const GRAYSCALE = 2;

function floats(b: Builder, values: number[]): number {
  b.startVector(4, values.length, 4);
  for (let i = values.length - 1; i >= 0; i--) b.addFloat32(values[i]!);
  return b.endVector();
}

function offsets(b: Builder, values: number[]): number {
  b.startVector(4, values.length, 4);
  for (let i = values.length - 1; i >= 0; i--) b.addOffset(values[i]!);
  return b.endVector();
}

function imageContent(b: Builder, colorSpace: number): number {
  b.startObject(1);
  b.addFieldInt8(IMAGE_PROPERTIES.colorSpace, colorSpace, 0);
  const props = b.endObject();
  b.startObject(3);
  b.addFieldInt8(CONTENT.propertiesType, IMAGE_PROPERTIES_TYPE, 0);
  b.addFieldOffset(CONTENT.properties, props, 0);
  return b.endObject();
}

function tensor(b: Builder, name: string, description: string, content: number, units: number | null): number {
  const n = b.createString(name);
  const d = b.createString(description);
  b.startObject(7);
  b.addFieldOffset(TENSOR.name, n, 0);
  b.addFieldOffset(TENSOR.description, d, 0);
  b.addFieldOffset(TENSOR.content, content, 0);
  if (units !== null) b.addFieldOffset(TENSOR.processUnits, units, 0);
  return b.endObject();
}

/** The metadata flatbuffer: an RGB picture scaled to [0, 1] in, one confidence channel out. */
export function segmenterMetadata(): Uint8Array {
  const b = new Builder(1024);
  const mean = floats(b, [0]);
  const std = floats(b, [255]);
  b.startObject(2);
  b.addFieldOffset(NORMALIZATION.mean, mean, 0);
  b.addFieldOffset(NORMALIZATION.std, std, 0);
  const normalization = b.endObject();
  b.startObject(2);
  b.addFieldInt8(PROCESS_UNIT.optionsType, NORMALIZATION_TYPE, 0);
  b.addFieldOffset(PROCESS_UNIT.options, normalization, 0);
  const unit = b.endObject();
  const input = tensor(b, "image", "The picture to segment.", imageContent(b, RGB), offsets(b, [unit]));
  const output = tensor(b, "segmentation", "How likely each pixel shows a person.", imageContent(b, GRAYSCALE), null);
  const inputs = offsets(b, [input]);
  const outputs = offsets(b, [output]);
  b.startObject(9);
  b.addFieldOffset(SUBGRAPH.inputs, inputs, 0);
  b.addFieldOffset(SUBGRAPH.outputs, outputs, 0);
  const subgraph = b.endObject();
  const subgraphs = offsets(b, [subgraph]);
  const name = b.createString("Selfie segmentation");
  const description = b.createString("Segments a person from the background.");
  const version = b.createString("1");
  const minParser = b.createString("1.0.0");
  b.startObject(8);
  b.addFieldOffset(META.name, name, 0);
  b.addFieldOffset(META.description, description, 0);
  b.addFieldOffset(META.version, version, 0);
  b.addFieldOffset(META.subgraphs, subgraphs, 0);
  b.addFieldOffset(META.minParser, minParser, 0);
  b.finish(b.endObject(), "M001");
  return b.asUint8Array();
}

/** A writer of little-endian values at growing positions, for the new front of the file. */
class Front {
  readonly bytes: number[] = [];
  get at(): number {
    return this.bytes.length;
  }
  align(n: number): void {
    while (this.bytes.length % n !== 0) this.bytes.push(0);
  }
  u8(v: number): void {
    this.bytes.push(v & 255);
  }
  u16(v: number): void {
    this.u8(v);
    this.u8(v >> 8);
  }
  u32(v: number): void {
    for (let i = 0; i < 4; i++) this.u8(v >>> (8 * i));
  }
  set32(pos: number, v: number): void {
    for (let i = 0; i < 4; i++) this.bytes[pos + i] = (v >>> (8 * i)) & 255;
  }
}

// The Model table's slots: version, operator_codes, subgraphs, description, buffers, metadata_buffer, metadata.
const MODEL_SLOTS = 7;
const BUFFERS = 4;
const METADATA = 6;

/** The model with the segmenter's metadata written into it. */
export function withSegmenterMetadata(model: Uint8Array): Uint8Array {
  const view = new DataView(model.buffer, model.byteOffset, model.byteLength);
  const root = view.getUint32(0, true);
  const vtable = root - view.getInt32(root, true);
  const slots = (view.getUint16(vtable, true) - 4) / 2;
  const field = (slot: number) => (slot < slots ? view.getUint16(vtable + 4 + 2 * slot, true) : 0);
  if (field(METADATA) !== 0) throw new Error("the model has metadata already");
  // Where each of the old root's offset fields points, in the old file.
  const target = (slot: number) => (field(slot) ? root + field(slot) + view.getUint32(root + field(slot), true) : 0);
  const oldBuffers = target(BUFFERS);
  const bufferCount = view.getUint32(oldBuffers, true);
  const metadata = segmenterMetadata();

  // Two passes: the first finds the front's length, the second writes it with the old block's shift.
  let shift = 0;
  for (let pass = 0; pass < 2; pass++) {
    const f = new Front();
    const fix: { pos: number; to: () => number }[] = [];
    const uoffset = (to: () => number) => {
      fix.push({ pos: f.at, to });
      f.u32(0);
    };
    const old = (pos: number) => () => pos + shift;
    f.u32(0); // root, fixed below
    for (const c of "TFL3") f.u8(c.charCodeAt(0));
    // The new root: its vtable, then the table.
    const vt = f.at;
    f.u16(4 + 2 * MODEL_SLOTS);
    f.u16(4 + 4 * MODEL_SLOTS);
    const present = (s: number) => s === BUFFERS || s === METADATA || field(s) !== 0;
    for (let s = 0; s < MODEL_SLOTS; s++) f.u16(present(s) ? 4 + 4 * s : 0);
    f.align(4);
    const table = f.at;
    f.set32(0, table);
    f.u32(table - vt);
    let buffersVector = 0;
    let metadataVector = 0;
    f.u32(field(0) ? view.getUint32(root + field(0), true) : 0);
    for (let s = 1; s < MODEL_SLOTS; s++) {
      if (s === BUFFERS) uoffset(() => buffersVector);
      else if (s === METADATA) uoffset(() => metadataVector);
      else if (field(s)) uoffset(old(target(s)));
      else f.u32(0); // not present: its vtable entry is 0
    }
    // buffers: the old ones, then the metadata's.
    f.align(4);
    buffersVector = f.at;
    f.u32(bufferCount + 1);
    for (let i = 0; i < bufferCount; i++) {
      const e = oldBuffers + 4 + 4 * i;
      uoffset(old(e + view.getUint32(e, true)));
    }
    let bufferTable = 0;
    uoffset(() => bufferTable);
    // The Buffer table {data}.
    const bvt = f.at;
    f.u16(6);
    f.u16(8);
    f.u16(4);
    f.align(4);
    bufferTable = f.at;
    f.u32(bufferTable - bvt);
    let data = 0;
    uoffset(() => data);
    // Its bytes, 16-aligned.
    while ((f.at + 4) % 16 !== 0) f.u8(0);
    data = f.at;
    f.u32(metadata.length);
    for (const v of metadata) f.u8(v);
    // metadata: [{name: "TFLITE_METADATA", buffer: the new index}].
    f.align(4);
    metadataVector = f.at;
    f.u32(1);
    let metaTable = 0;
    uoffset(() => metaTable);
    const mvt = f.at;
    f.u16(8);
    f.u16(12);
    f.u16(4);
    f.u16(8);
    f.align(4);
    metaTable = f.at;
    f.u32(metaTable - mvt);
    let nameString = 0;
    uoffset(() => nameString);
    f.u32(bufferCount);
    nameString = f.at;
    const name = "TFLITE_METADATA";
    f.u32(name.length);
    for (const c of name) f.u8(c.charCodeAt(0));
    f.u8(0);
    f.align(16);
    if (pass === 0) {
      shift = f.at;
      continue;
    }
    if (f.at !== shift) throw new Error("the model's front changed size");
    for (const { pos, to } of fix) f.set32(pos, to() - pos);
    const out = new Uint8Array(shift + model.length);
    out.set(f.bytes, 0);
    out.set(model, shift);
    return out;
  }
  throw new Error("unreachable");
}
