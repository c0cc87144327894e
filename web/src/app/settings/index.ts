export { cardId, SettingsCard, type SettingsCardProps, SettingsLayout, type SettingsLayoutProps } from "./SettingsLayout.js";
// The settings screens' switch is the kit's.
export { Switch, type SwitchProps } from "../ui/index.js";
export { type SettingsTab, tabFromQuery, useTabParam } from "./useTabParam.js";
