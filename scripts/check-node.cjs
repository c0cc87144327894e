// Says clearly when this Node cannot build or run the project, before npm tries.
// Written for old Node versions too: they are the ones it has to speak to.
// usage: node scripts/check-node.cjs   (exit status 1 with a message when too old)
"use strict";
var fs = require("fs");
var path = require("path");

function parts(version) {
  return String(version).replace(/^v/, "").split(".").map(function (n) { return Number(n) || 0; });
}

function atLeast(v, min) {
  for (var i = 0; i < 3; i++) {
    if ((v[i] || 0) !== (min[i] || 0)) return (v[i] || 0) > (min[i] || 0);
  }
  return true;
}

// The forms the project's "engines" range uses: "^X.Y.Z" and ">=X.Y.Z", joined by "||".
function satisfies(version, range) {
  var v = parts(version);
  return range.split("||").some(function (alternative) {
    var m = /^\s*(\^|>=)\s*(\d+(?:\.\d+){0,2})\s*$/.exec(alternative);
    if (!m) throw new Error("unsupported engines range: " + alternative.trim());
    var min = parts(m[2]);
    return atLeast(v, min) && (m[1] === ">=" || v[0] === min[0]);
  });
}

// The message for a Node that does not fit, or null.
function problem(version, range) {
  if (satisfies(version, range)) return null;
  return "Node " + String(version).replace(/^v/, "") + " cannot build Vorpin: it needs Node " + range +
    " (package.json \"engines\"; Vite, jsdom and better-sqlite3 ask for it).\n" +
    "Debian 12's own nodejs package (Node 18) is too old: install Node 20.19 or later (22.13 or later of 22) " +
    "so that `node` on the PATH is that one, then run make again.";
}

if (require.main === module) {
  var root = path.join(__dirname, "..");
  var range = JSON.parse(fs.readFileSync(path.join(root, "package.json"), "utf8")).engines.node;
  var message = problem(process.versions.node, range);
  if (message) {
    process.stderr.write("setup: " + message + "\n");
    process.exit(1);
  }
}

module.exports = { satisfies: satisfies, problem: problem };
