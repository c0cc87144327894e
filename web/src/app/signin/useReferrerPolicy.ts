import { useEffect } from "react";

/** Sets the document's referrer policy while the page is shown. */
export function useReferrerPolicy(policy: ReferrerPolicy): void {
  useEffect(() => {
    const meta = document.createElement("meta");
    meta.name = "referrer";
    meta.content = policy;
    document.head.append(meta);
    return () => meta.remove();
  }, [policy]);
}
