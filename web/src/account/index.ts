import { lazy } from "react";
export { accountTabs } from "./tabs.js";
export const AccountPage = lazy(() => import("./AccountPage.js").then((m) => ({ default: m.AccountPage })));
export { AiKeysPanel, canSaveKey, ProviderChoice, removalWarning, usedByText } from "./AiKeysPanel.js";
export { type AiProvider, type AiProviderInfo, aiProvider, aiProviderLabel, aiProviders, MIN_KEY_LENGTH, OTHER_ADDRESS_EXAMPLE } from "./aiProviders.js";
export { KeyField, type KeyFieldProps } from "./KeyField.js";
export { type AiKey, addKey, listKeys, removeKey } from "./keys.js";
