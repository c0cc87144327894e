export { AvailabilityControl, FUTURE_ONLY, SAVE_FAILED, type AvailabilityControlProps } from "./AvailabilityControl.js";
export {
  AVAILABILITY_EVENT,
  BUTTON_REFRESH_MS,
  announceAvailability,
  loadOwnAvailability,
  saveOwnAvailability,
  useOwnAvailability,
  type OwnAvailability,
} from "./ownAvailability.js";
