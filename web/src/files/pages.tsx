// The screens of Files, each loaded with its first visit so the entry stays small.
import { lazy, Suspense, type ComponentProps, type ComponentType } from "react";
import { Spinner } from "../app/ui/index.js";

function page<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  const Screen = lazy(async () => ({ default: await load() }));
  return function Page(props: P) {
    return (
      <Suspense fallback={<div className="files-loading"><Spinner /></div>}>
        <Screen {...(props as P & ComponentProps<typeof Screen>)} />
      </Suspense>
    );
  };
}

export const FilesPage = page(async () => (await import("./FilesPage.js")).FilesPage);
export const MyFilesPage = page(async () => (await import("./myfiles/MyFilesPage.js")).MyFilesPage);
export const SharedItemPage = page(async () => (await import("./sharing/SharedPages.js")).SharedItemPage);
export const PublicSharePage = page(async () => (await import("./sharing/SharedPages.js")).PublicSharePage);
export const ShareButton = page(async () => (await import("./sharing/ShareDialog.js")).ShareButton);
export const FilePreview = page(async () => (await import("./myfiles/FilePreview.js")).FilePreview);
export const ModelViewer = page(async () => (await import("./viewers/model/ModelViewer.js")).ModelViewer);
export const ModelPreview = page(async () => (await import("./viewers/model/ModelViewer.js")).ModelPreview);
export const DriveFolderDialog = page(async () => (await import("./drives/Drives.js")).DriveFolderDialog);
export const DocumentPreviewTile = page(async () => (await import("./viewers/DocumentPreviewTile.js")).DocumentPreviewTile);
