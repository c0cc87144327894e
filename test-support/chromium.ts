// Debian's Chromium, driven headless; the tests never download a browser of their own.
import { chromium, type Browser } from "playwright-core";

export const chromiumPath = process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium";

/**
 * `home` holds the NSS database Chromium trusts certificates from (netns.sh --host makes one);
 * `fakeMedia` gives pages Chromium's own fake camera and microphone, allowed without asking;
 * `crossSiteStorage` gives frames of another site than their page their own (partitioned)
 * storage, which this Chromium otherwise denies them, as it would a same-site frame.
 */
export function launchChromium(options: { home?: string; fakeMedia?: boolean; crossSiteStorage?: boolean } = {}): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox", "--disable-background-networking",
      ...(options.fakeMedia ? ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream"] : []),
      ...(options.crossSiteStorage ? ["--disable-features=TrackingProtection3pcd"] : []),
    ],
    ...(options.home ? { env: { ...process.env, HOME: options.home } } : {}),
  });
}
