// WebKitGTK's media player cannot load from the shell's private scheme: a tone
// given by its own address fails as "not supported" there. Inside the shell a
// tone is read once with fetch and played from a blob address instead; browsers
// play the file's own address.
import { isShell } from "../bridge/ipc.js";

const blobs = new Map<string, Promise<string>>();

export function toneAddress(file: string, shell: boolean = isShell()): Promise<string> {
  if (!shell) return Promise.resolve(file);
  let address = blobs.get(file);
  if (!address) {
    address = fetch(file)
      .then(async (answer) => {
        if (!answer.ok) throw new Error("tone " + file + ": " + answer.status);
        return URL.createObjectURL(await answer.blob());
      })
      .catch(() => {
        // Not read this time: the next sound tries again, this one its own address.
        blobs.delete(file);
        return file;
      });
    blobs.set(file, address);
  }
  return address;
}
