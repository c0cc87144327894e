// Google's file picker, loaded only when someone asks for it, from Google's own
// fixed host (never an address taken from settings), and never inside the
// desktop shell's private origin: there the page opens in the browser instead.
export const PICKER_LOADER = "https://apis.google.com/js/api.js";
export const PICKER_FAILED = "Google's file picker could not open. Try again.";

interface PickerNamespace {
  PickerBuilder: new () => PickerBuilder;
  DocsView: new (view?: unknown) => DocsView;
  ViewId: { DOCS: unknown };
  DocsViewMode: { LIST: unknown };
  Feature: { MULTISELECT_ENABLED: unknown; SUPPORT_DRIVES: unknown };
  Action: { PICKED: string; CANCEL: string };
}
interface DocsView {
  setIncludeFolders(on: boolean): DocsView;
  setSelectFolderEnabled(on: boolean): DocsView;
  setMode(mode: unknown): DocsView;
}
interface PickerBuilder {
  addView(view: DocsView): PickerBuilder;
  enableFeature(feature: unknown): PickerBuilder;
  setOAuthToken(token: string): PickerBuilder;
  setDeveloperKey(key: string): PickerBuilder;
  setAppId(id: string): PickerBuilder;
  setOrigin(origin: string): PickerBuilder;
  setTitle(title: string): PickerBuilder;
  setCallback(cb: (data: { action: string; docs?: { id: string }[] }) => void): PickerBuilder;
  build(): { setVisible(on: boolean): void };
}
type PickerWindow = Window & { google?: { picker?: PickerNamespace }; gapi?: { load(name: string, options: { callback(): void; onerror(): void }): void } };

let loading: Promise<PickerNamespace> | null = null;

function script(src: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const el = document.createElement("script");
    el.src = src;
    el.async = true;
    el.referrerPolicy = "no-referrer";
    el.onload = () => resolve();
    el.onerror = () => {
      el.remove();
      reject(new Error(PICKER_FAILED));
    };
    document.head.appendChild(el);
  });
}

/** One shared load per page; a failed load is tried again next time. */
export function loadPicker(w: PickerWindow = window): Promise<PickerNamespace> {
  if (w.google?.picker) return Promise.resolve(w.google.picker);
  loading ??= (async () => {
    if (!w.gapi) await script(PICKER_LOADER);
    await new Promise<void>((resolve, reject) => w.gapi!.load("picker", { callback: resolve, onerror: () => reject(new Error(PICKER_FAILED)) }));
    if (!w.google?.picker) throw new Error(PICKER_FAILED);
    return w.google.picker;
  })();
  loading.catch(() => (loading = null));
  return loading;
}

/** Opens the picker; resolves with the picked ids (none when cancelled). */
export async function pickFiles(credentials: { token: string; api_key: string; app_id: string }): Promise<string[]> {
  const picker = await loadPicker();
  return new Promise((resolve) => {
    const view = new picker.DocsView(picker.ViewId.DOCS).setIncludeFolders(true).setSelectFolderEnabled(false).setMode(picker.DocsViewMode.LIST);
    new picker.PickerBuilder()
      .addView(view)
      .enableFeature(picker.Feature.MULTISELECT_ENABLED)
      .enableFeature(picker.Feature.SUPPORT_DRIVES)
      .setOAuthToken(credentials.token)
      .setDeveloperKey(credentials.api_key)
      .setAppId(credentials.app_id)
      .setOrigin(window.location.origin)
      .setTitle("Share files with this workspace")
      .setCallback((data) => {
        if (data.action === picker.Action.PICKED) resolve((data.docs ?? []).map((d) => d.id));
        else if (data.action === picker.Action.CANCEL) resolve([]);
      })
      .build()
      .setVisible(true);
  });
}
