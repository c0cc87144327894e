// A player for a video or music link: a preview first, the provider's embed frame after a press.
import { Play } from "lucide-react";
import { useEffect, useState } from "react";
import { messageApi, type LinkPreview } from "./api.js";
import { PLAYER_ALLOW, PLAYER_SANDBOX, type LinkPlayer } from "./linkPlayers.js";

export function LinkEmbed({ player }: { player: LinkPlayer }) {
  const [preview, setPreview] = useState<LinkPreview | null>(null);
  const [playing, setPlaying] = useState(false);
  useEffect(() => {
    let live = true;
    messageApi.preview(player.url).then((p) => live && setPreview(p), () => undefined);
    return () => {
      live = false;
    };
  }, [player.url]);
  const title = preview?.title || player.label;
  const shape = player.ratio ? { aspectRatio: player.ratio } : { height: player.height ?? 152 };
  return (
    <div className={`link-embed relative clip max-w-full rounded-md ${player.provider}`} style={shape}>
      {playing ? (
        <iframe className="full-width block full-height"
          src={player.src}
          title={title}
          loading="lazy"
          referrerPolicy="origin"
          allow={PLAYER_ALLOW}
          sandbox={PLAYER_SANDBOX}
          allowFullScreen
        />
      ) : (
        <button type="button" className="link-embed-preview font-inherit relative full-width unpadded pointer block full-height text-white text-left" aria-label={`Play ${title} here`} onClick={() => setPlaying(true)}>
          {preview?.thumb ? <img className="full-width absolute inset-0 full-height" src={preview.thumb} alt="" referrerPolicy="no-referrer" /> : null}
          <span className="link-embed-info stack gap-half absolute">
            <Play size={18} aria-hidden="true" />
            <span className="semibold">{title}</span>
            {preview?.author ? <span className="link-embed-author text-12">{preview.author}</span> : null}
            {!preview?.thumb ? <span className="link-embed-hint text-12">Tap to play here.</span> : null}
          </span>
        </button>
      )}
    </div>
  );
}
