// Text typed into an object is shared while typing, but at most every LIVE_TEXT_MS.
export const LIVE_TEXT_MS = 180;

export type TextWrite = (text: string, extra: { h?: number }, live: boolean) => void;

export class LiveText {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private text: string;
  private height: number | undefined;
  private written: string;
  private writtenHeight: number | undefined;

  constructor(initial: string, private readonly write: TextWrite, initialHeight?: number) {
    this.text = this.written = initial;
    this.height = this.writtenHeight = initialHeight;
  }

  /** The field now holds this text (and, for a text object, this content height). */
  typed(text: string, height?: number): void {
    this.text = text;
    this.height = height;
    this.timer ??= setTimeout(() => {
      this.timer = null;
      if (this.text === this.written && this.height === this.writtenHeight) return;
      this.send(true);
    }, LIVE_TEXT_MS);
  }

  /** Editing ends: the last text goes out at once, whether or not it changed. */
  finish(): string {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (this.text !== this.written || this.height !== this.writtenHeight) this.send(false);
    return this.text;
  }

  private send(live: boolean): void {
    this.written = this.text;
    this.writtenHeight = this.height;
    this.write(this.text, this.height === undefined ? {} : { h: this.height }, live);
  }
}
