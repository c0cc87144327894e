// Full page loads: switching accounts always reloads, since the slot is
// chosen only when a page starts. Kept on an object so tests can watch it.
export const page = {
  load(path: string): void {
    window.location.assign(path);
  },
  reload(): void {
    window.location.reload();
  },
};
