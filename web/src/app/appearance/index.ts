export {
  APPEARANCE_EVENT,
  APPEARANCE_KEY,
  type AppearanceChoice,
  applyAppearance,
  currentAppearance,
  readAppearance,
  resolvedTheme,
  setAppearance,
  startAppearance,
} from "./appearance.js";
export { INTERFACE_SIZE_EVENT, type InterfaceSize, interfaceSizes, setInterfaceSize, setInterfaceSizeOwner, useInterfaceSize } from "./interfaceSize.js";
