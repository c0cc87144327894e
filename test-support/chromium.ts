// Debian's Chromium, driven headless; the tests never download a browser of their own.
import { chromium, type Browser } from "playwright-core";

export const chromiumPath = process.env.VORPIN_CHROMIUM ?? "/usr/bin/chromium";

export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--no-sandbox", "--disable-background-networking"],
  });
}
