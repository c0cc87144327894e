// A stand-in for the desktop's browser and mail program: desktop entries in the test's
// own XDG folders, set as the defaults for web and mail links, whose program appends
// each address it is given to one file.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "../../../test-support/until";

export interface Recorder {
  home: string;
  // "web <address>" or "mail <address>", in the order the programs were started.
  opened(): string[];
  // What was opened after the first `count` entries, once there is something.
  openedAfter(count: number): Promise<string[]>;
}

export interface Handler {
  kind: string;
  schemes: string[];
  // A program that cannot be started: the desktop then has no opener for these schemes.
  missing?: boolean;
}

const all: Handler[] = [
  { kind: "web", schemes: ["http", "https"] },
  { kind: "mail", schemes: ["mailto"] },
];

export function makeRecorderHome(handlers: Handler[] = all): Recorder {
  const home = mkdtempSync(join(tmpdir(), "vorpin-home-"));
  const apps = join(home, "data", "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  const log = join(home, "opened.txt");
  const defaults: string[] = [];
  for (const h of handlers) {
    const program = join(home, h.missing ? `no-such-${h.kind}.sh` : `recorder-${h.kind}.sh`);
    if (!h.missing) {
      writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "${h.kind} $1" >> '${log}'\n`);
      chmodSync(program, 0o755);
    }
    const mime = h.schemes.map((s) => `x-scheme-handler/${s};`).join("");
    writeFileSync(
      join(apps, `recorder-${h.kind}.desktop`),
      `[Desktop Entry]\nType=Application\nName=Recorder ${h.kind}\nExec=${program} %u\nMimeType=${mime}\nNoDisplay=true\n`,
    );
    for (const s of h.schemes) defaults.push(`x-scheme-handler/${s}=recorder-${h.kind}.desktop`);
  }
  writeFileSync(join(home, "config", "mimeapps.list"), `[Default Applications]\n${defaults.join("\n")}\n`);
  const opened = () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter((l) => l !== "") : []);
  return {
    home,
    opened,
    openedAfter: (count) => until("the desktop opener to be started", async () => opened().length > count && opened().slice(count), 20_000),
  };
}
