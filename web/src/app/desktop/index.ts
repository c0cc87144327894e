export { isDesktopShell, isMainWindow, windowLabel } from "./shell.js";
export { prepareCalls, SHELL_CALL_OPTIONS, setShellSpeaker, shellScreenStream, useCallsReady } from "./calls.js";
export { openExternal } from "./external.js";
export { FOREGROUND_POPUPS_EVENT, foregroundPopupsEnabled, setForegroundPopups } from "./popups.js";
export { inAppLinkPath, parseDeepLink, sharePagePath } from "./links.js";
export { type Navigate, historyNavigate } from "./navigate.js";
export { DesktopLinkRouter, type DesktopLinkRouterProps } from "./DesktopLinkRouter.js";
export { DesktopUpdateBanner } from "./DesktopUpdateBanner.js";
export { DeviceSetupCard, type DeviceSetupCardProps } from "./DeviceSetupCard.js";
export { checkDeviceMedia, type MediaItem, type MediaSetup } from "./deviceMedia.js";
export { DesktopZoom, type DesktopZoomProps } from "./DesktopZoom.js";
export { DesktopDownloads } from "./DesktopDownloads.js";
export { type DesktopAlertOptions, showDesktopAlert } from "./showDesktopAlert.js";
export {
  type AlertsAnswer,
  alertsEnabled,
  alertsSupported,
  disableAlerts,
  enableAlerts,
  needsHomeScreenForAlerts,
  pushEndpoint,
  pushServerKey,
  renewPushSubscription,
  resubscribePush,
} from "./push.js";
