// Outside names (files, folders, boards): shown safely, and refused when they hold control characters.
export { CONTROL_IN_NAME, fileNameProblem, hasControlCharacter, nameProblem, safeName, savedName } from "./safeName.js";
export { DisplayName, type DisplayNameProps } from "./DisplayName.js";
