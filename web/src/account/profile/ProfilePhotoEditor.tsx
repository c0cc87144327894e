import { useEffect, useRef, useState } from "react";
import { apiRequest, tabSession } from "../../app/api/index.js";
import { type Me, useAuth } from "../../app/accounts/index.js";
import { Avatar, Button } from "../../app/ui/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { errorText } from "../errorText.js";
import { base64Of, PHOTO_TYPES, PhotoError, squarePhoto, storedByService, WRONG_KIND } from "./photo.js";

const NOT_SAVED = "That picture could not be saved.";
const NOT_READ = "That picture could not be read.";

export function ProfilePhotoEditor() {
  const { state, setMe } = useAuth();
  const input = useRef<HTMLInputElement>(null);
  const [preview, setPreview] = useState<{ blob: Blob; url: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const pending = useRef<AbortController | null>(null);
  useEffect(() => () => pending.current?.abort(), []);
  useEffect(() => () => (preview ? URL.revokeObjectURL(preview.url) : undefined), [preview]);
  if (state.status !== "signedIn") return null;
  const me = state.me;

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setError(null);
    try {
      const blob = await squarePhoto(file);
      setPreview({ blob, url: URL.createObjectURL(blob) });
    } catch (failure) {
      setError(failure instanceof PhotoError ? failure.message : WRONG_KIND);
    }
  };

  // One save at a time: a newer one aborts the older; answers for another person are dropped.
  const send = async (method: "PUT" | "DELETE", blob?: Blob) => {
    pending.current?.abort();
    const controller = new AbortController();
    pending.current = controller;
    const uid = tabSession().uid();
    setBusy(true);
    setError(null);
    try {
      let body: string | undefined;
      if (blob) {
        try {
          body = JSON.stringify({ image: await base64Of(blob) });
        } catch {
          throw new PhotoError(NOT_READ);
        }
      }
      await tabSession().getIdToken(true);
      const next = await apiRequest<Me>("/me/photo", { method, body, signal: controller.signal });
      if (controller.signal.aborted || tabSession().uid() !== uid) return;
      setMe(next);
      setPreview(null);
    } catch (failure) {
      if (controller.signal.aborted) return;
      setError(failure instanceof PhotoError ? failure.message : errorText(failure, NOT_SAVED));
    } finally {
      if (pending.current === controller) {
        pending.current = null;
        setBusy(false);
      }
    }
  };

  return (
    <SettingsCard title="Your picture" intro="How people recognise you in Vorpin. Pick a picture and check the preview before saving.">
      <div className="toolbar gap-4">
        <Avatar name={me.name} src={preview?.url ?? me.avatar_url ?? null} size={80} />
        <div className="form-actions is-start">
          <input
            ref={input}
            type="file"
            accept={PHOTO_TYPES.join(",")}
            hidden
            aria-label="Picture file"
            onChange={(e) => {
              void choose(e.target.files?.[0]);
              e.target.value = "";
            }}
          />
          {preview ? (
            <>
              <Button onClick={() => void send("PUT", preview.blob)} loading={busy}>
                Save picture
              </Button>
              <Button variant="secondary" onClick={() => setPreview(null)} disabled={busy}>
                Cancel
              </Button>
            </>
          ) : (
            <>
              <Button variant="secondary" onClick={() => input.current?.click()} disabled={busy}>
                Choose picture
              </Button>
              {storedByService(me.avatar_url) ? (
                <Button variant="ghost" onClick={() => void send("DELETE")} loading={busy}>
                  Remove picture
                </Button>
              ) : null}
            </>
          )}
        </div>
      </div>
      {error ? (
        <p className="form-error" role="alert">
          {error}
        </p>
      ) : null}
    </SettingsCard>
  );
}
