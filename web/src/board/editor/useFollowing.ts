// Following another window's view: picked up from a spotlight or a presentation,
// ended by moving the view by hand, and never forced back while that one lasts.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Peer, Viewport } from "../model/types.js";
import { followView } from "./view.js";
import { leaderToFollow } from "./follow.js";

export interface Following {
  followed: number | null;
  /** Clicking a face: follow that peer, or stop following it. */
  toggle(peer: Peer): void;
  /** The user moved the view or pressed Stop. */
  stop(): void;
}

export function useFollowing(opts: {
  peers: readonly Peer[];
  /** Nobody is followed on their own while this is false (previewing, leading oneself). */
  mayFollow: boolean;
  size: { w: number; h: number };
  show(v: Viewport): void;
}): Following {
  const { peers, mayFollow, size, show } = opts;
  const [followed, setFollowed] = useState<number | null>(null);
  const [declined, setDeclined] = useState<ReadonlySet<number>>(new Set());
  const lastView = useRef<string | null>(null);

  // A leader who stops leading may lead again later and be followed anew.
  useEffect(() => {
    const leading = new Set(peers.filter((p) => p.spot || p.present).map((p) => p.clientId));
    setDeclined((d) => {
      const kept = [...d].filter((id) => leading.has(id));
      return kept.length === d.size ? d : new Set(kept);
    });
  }, [peers]);

  useEffect(() => {
    if (followed !== null || !mayFollow) return;
    const leader = leaderToFollow(peers, declined);
    if (leader) setFollowed(leader.clientId);
  }, [followed, mayFollow, peers, declined]);

  useEffect(() => {
    if (followed === null) {
      lastView.current = null;
      return;
    }
    const peer = peers.find((p) => p.clientId === followed);
    if (!peer) return setFollowed(null);
    if (!peer.view) return;
    const key = `${peer.view.x},${peer.view.y},${peer.view.w},${peer.view.h},${size.w},${size.h}`;
    if (key === lastView.current) return;
    lastView.current = key;
    show(followView(peer.view, size.w, size.h));
  }, [followed, peers, size, show]);

  const latestPeers = useRef(peers);
  latestPeers.current = peers;
  const stop = useCallback(() => {
    setFollowed((current) => {
      if (current === null) return null;
      const peer = latestPeers.current.find((p) => p.clientId === current);
      if (peer && (peer.spot || peer.present)) setDeclined((d) => new Set([...d, current]));
      return null;
    });
  }, []);
  const toggle = useCallback((peer: Peer) => {
    setFollowed((current) => {
      if (current === peer.clientId) {
        if (peer.spot || peer.present) setDeclined((d) => new Set([...d, peer.clientId]));
        return null;
      }
      setDeclined((d) => {
        if (!d.has(peer.clientId)) return d;
        const next = new Set(d);
        next.delete(peer.clientId);
        return next;
      });
      return peer.clientId;
    });
  }, []);
  return { followed, toggle, stop };
}
