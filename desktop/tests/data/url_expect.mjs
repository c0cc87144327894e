// Records what the URL constructor of the installed Node makes of every input in
// url_inputs.txt (no base) and url_relative.txt ("BASE INPUT"), so the shell's
// own parser can be checked against it. Run: node desktop/tests/data/url_expect.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// Same rules as url_test.cpp: "--- " lines are headings, blank lines are skipped,
// and \u{HEX} stands for the code point.
function readLines(name) {
  return readFileSync(join(here, name), 'utf8')
    .split('\n')
    .filter((line) => line !== '' && !line.startsWith('--- '))
    .map((line) => line.replace(/\\u\{([0-9A-Fa-f]+)\}/g, (_, hex) => String.fromCodePoint(parseInt(hex, 16))));
}

function describe(input, base) {
  let url;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    return null;
  }
  const { href, protocol, username, password, host, hostname, port, pathname, search, hash, origin } = url;
  return { href, protocol, username, password, host, hostname, port, pathname, search, hash, origin };
}

const entries = [];
for (const input of readLines('url_inputs.txt')) entries.push({ input, expected: describe(input) });
for (const line of readLines('url_relative.txt')) {
  const space = line.indexOf(' ');
  const base = line.slice(0, space);
  const input = line.slice(space + 1);
  entries.push({ base, input, expected: describe(input, base) });
}

writeFileSync(join(here, 'url_expected.json'), JSON.stringify({ node: process.version, entries }, null, 1) + '\n');
console.log(`wrote ${entries.length} entries`);
