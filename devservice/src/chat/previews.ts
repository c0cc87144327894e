// Link previews of video and music links. The stand-in reaches no outside site,
// so a preview is what a test set for the link, else a title made from the host.
export interface Preview {
  title: string;
  author: string | null;
  thumb: string | null;
}

export class Previews {
  private readonly set_ = new Map<string, Preview>();

  set(url: string, preview: Preview): void {
    this.set_.set(url, preview);
  }

  clear(): void {
    this.set_.clear();
  }

  for(url: URL): Preview {
    const known = this.set_.get(url.href);
    if (known) return known;
    const host = url.hostname.replace(/^(www|m)\./, "");
    return { title: `Video on ${host}`, author: null, thumb: null };
  }
}
