export { ProjectListContext, useProjectList } from "./context.js";
export type { ProjectListValue, ProjectSummary, Role, SpaceSummary } from "./types.js";
