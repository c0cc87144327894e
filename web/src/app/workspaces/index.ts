export { ProjectListContext, useProjectList } from "./context.js";
export {
  badgeCount,
  loadProjectList,
  ProjectListProvider,
  ProjectListSource,
  type ProjectListLoader,
  type ProjectListSourceProps,
} from "./ProjectListProvider.js";
export type { ProjectListValue, ProjectSummary, Role, SpaceSummary } from "./types.js";
