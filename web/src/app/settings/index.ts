export { cardId, SettingsCard, type SettingsCardProps, SettingsLayout, type SettingsLayoutProps, Switch, type SwitchProps } from "./SettingsLayout.js";
export { type SettingsTab, tabFromQuery, useTabParam } from "./useTabParam.js";
