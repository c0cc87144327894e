// The web client's folder rules, checked by dependency-cruiser over web/src.
// app/ is the foundation; each other folder but wiring/, entry/ and styles/ is a
// feature; wiring/ (with main.tsx) sits above them all and puts them together.
const { join } = require("node:path");

const NOT_FEATURE = "app|wiring|entry|styles";
const FEATURE = `^web/src/(?!(?:${NOT_FEATURE})/)([^/]+)/`;

module.exports = {
  forbidden: [
    {
      name: "app-imports-no-feature",
      comment: "app/ is the foundation: features register what it shows through its seams instead.",
      severity: "error",
      from: { path: "^web/src/app/" },
      to: { path: "^web/src/", pathNot: "^web/src/(app|styles)/" },
    },
    {
      name: "nothing-imports-wiring",
      comment: "The route table, providers and registrations import the rest; nothing imports them back.",
      severity: "error",
      from: { path: "^web/src/", pathNot: "^web/src/(wiring/|main\\.tsx$)" },
      to: { path: "^web/src/(wiring/|main\\.tsx$)" },
    },
    {
      name: "features-meet-through-index",
      comment: "A feature uses another only through that feature's own index.ts.",
      severity: "error",
      from: { path: FEATURE },
      to: { path: FEATURE, pathNot: ["^web/src/$1/", "^web/src/[^/]+/index\\.ts$"] },
    },
    {
      name: "no-circular",
      comment: "No file reaches itself through its imports, type imports included.",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    {
      name: "no-unresolvable",
      comment: "A file import the checker cannot follow would hide the rules above.",
      severity: "error",
      from: { path: "^web/src/" },
      to: { couldNotResolve: true, path: "^\\.{1,2}/" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsConfig: { fileName: join(__dirname, "../../web/tsconfig.json") },
    // Type-only imports count: they tie folders together just the same.
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js"] },
  },
};
