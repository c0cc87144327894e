#!/usr/bin/env node
// Adds up the JUnit reports of one test run (ctest, Vitest, the type check).
// Each suite leaves SUITE.xml and SUITE.status (its exit code) in the folder.
// The last line printed is the total, "N passed, N failed"; the exit code is 1
// when anything failed. usage: summarize.mjs REPORTS_DIR
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const SHOWN_FAILURES = 25;

function decode(text) {
  return text.replace(/&(#x[0-9a-f]+|#\d+|lt|gt|amp|quot|apos);/gi, (_, entity) => {
    const named = { lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" }[entity.toLowerCase()];
    if (named) return named;
    const code = entity[1] === "x" || entity[1] === "X" ? parseInt(entity.slice(2), 16) : parseInt(entity.slice(1), 10);
    return String.fromCodePoint(code);
  });
}

function attribute(attrs, name) {
  const match = new RegExp(`\\b${name}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(attrs);
  return match ? decode(match[2] ?? match[3]) : undefined;
}

const SHOWN_REASON = 240;

/** The first line of a case's failure message, so a run's log says why without its report. */
function reason(body) {
  const failure = /<(?:failure|error)\b([^>]*)/.exec(body)?.[1];
  const message = failure === undefined ? undefined : attribute(failure, "message");
  const line = message?.split("\n").find((l) => l.trim() !== "")?.trim();
  if (!line) return "";
  return line.length > SHOWN_REASON ? line.slice(0, SHOWN_REASON) + "…" : line;
}

/** Counts one JUnit file; a case is failed, skipped or passed. */
function countReport(xml) {
  // Output kept in CDATA or comments may itself look like markup.
  const text = xml.replace(/<!\[CDATA\[[\s\S]*?\]\]>/g, "").replace(/<!--[\s\S]*?-->/g, "");
  const result = { passed: 0, failed: 0, skipped: 0, failures: [], complete: /<\/testsuites?>\s*$/.test(text) };
  const cases = /<testcase\b([^>]*?)(?:\/>|>([\s\S]*?)<\/testcase>)/g;
  for (const [, attrs, body = ""] of text.matchAll(cases)) {
    const status = attribute(attrs, "status");
    // ctest marks a test it could not start "notrun" too; only its own skip reasons are skips.
    const skipMessage = /<skipped\b([^>]*)/.exec(body)?.[1];
    const notStarted = status === "notrun" && !/^SKIP_/.test(attribute(skipMessage ?? "", "message") ?? "");
    if (/<(failure|error)\b/.test(body) || status === "fail" || notStarted) {
      result.failed++;
      const name = attribute(attrs, "name") ?? "?";
      const group = attribute(attrs, "classname");
      const title = group && group !== name ? `${group} > ${name}` : name;
      result.failures.push(reason(body) ? `${title}\n      ${reason(body)}` : title);
    } else if (skipMessage !== undefined || status === "notrun" || status === "disabled") {
      result.skipped++;
    } else {
      result.passed++;
    }
  }
  return result;
}

function readSuite(dir, name, files) {
  const status = files.has(`${name}.status`)
    ? Number.parseInt(readFileSync(join(dir, `${name}.status`), "utf8").trim(), 10)
    : undefined;
  let result;
  if (files.has(`${name}.xml`)) {
    result = countReport(readFileSync(join(dir, `${name}.xml`), "utf8"));
    if (!result.complete) {
      result.failed++;
      result.failures.push(`${name}: its report is cut short (the suite died while writing it)`);
    }
  } else {
    result = { passed: 0, failed: 1, skipped: 0, failures: [`${name}: crashed without writing its report (exit ${status ?? "unknown"})`] };
  }
  // A runner can fail outside any test case (a crash after the cases, an unhandled error).
  if (status !== undefined && status !== 0 && result.failed === 0) {
    result.failed++;
    result.failures.push(`${name}: exited with status ${status} although no case failed`);
  }
  return result;
}

/** How long a suite ran: from its start stamp to its exit status (or report). */
function duration(dir, name, files, finishedMs) {
  if (!files.has(`${name}.start`)) return "";
  const started = Number.parseInt(readFileSync(join(dir, `${name}.start`), "utf8").trim(), 10);
  if (!Number.isFinite(started)) return "";
  const seconds = Math.max(0, Math.round(finishedMs / 1000 - started));
  return `  ${String(Math.floor(seconds / 60)).padStart(3)}m${String(seconds % 60).padStart(2, "0")}s`;
}

/** CPU time of a suite's processes (user and system), from the seconds the run wrote beside it. */
function cpu(dir, name, files) {
  if (!files.has(`${name}.cpu`)) return "";
  const seconds = Number.parseInt(readFileSync(join(dir, `${name}.cpu`), "utf8").trim(), 10);
  if (!Number.isFinite(seconds)) return "";
  return `  ${String(Math.floor(seconds / 60)).padStart(4)}m${String(seconds % 60).padStart(2, "0")}s cpu`;
}

function main(dir) {
  if (!dir) {
    console.error("usage: summarize.mjs REPORTS_DIR");
    return 2;
  }
  let entries = [];
  try {
    entries = readdirSync(dir);
  } catch {
    // No folder at all: nothing ran, which the total below reports as a failure.
  }
  const files = new Set(entries);
  const names = [...new Set(entries.filter((f) => /\.(xml|status)$/.test(f)).map((f) => f.replace(/\.(xml|status)$/, "")))];
  // In the order the suites ran.
  const finished = (name) => statSync(join(dir, files.has(`${name}.status`) ? `${name}.status` : `${name}.xml`)).mtimeMs;
  names.sort((a, b) => finished(a) - finished(b) || a.localeCompare(b));

  let passed = 0;
  let failed = 0;
  console.log("---- test summary");
  if (names.length === 0) {
    failed = 1;
    console.log(`no reports in ${dir}`);
  }
  const width = Math.max(0, ...names.map((n) => n.length));
  for (const name of names) {
    const r = readSuite(dir, name, files);
    passed += r.passed;
    failed += r.failed;
    console.log(`${name.padEnd(width)}  ${String(r.passed).padStart(5)} ok  ${String(r.failed).padStart(4)} failing  ${String(r.skipped).padStart(4)} skipped${duration(dir, name, files, finished(name))}${cpu(dir, name, files)}`);
    for (const failure of r.failures.slice(0, SHOWN_FAILURES)) console.log(`  FAIL ${failure}`);
    if (r.failures.length > SHOWN_FAILURES) console.log(`  ... and ${r.failures.length - SHOWN_FAILURES} more`);
  }
  console.log(`${passed} passed, ${failed} failed`);
  return failed === 0 ? 0 : 1;
}

process.exitCode = main(process.argv[2]);
