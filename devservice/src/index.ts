export { startDevService, type DevService, type DevServiceOptions } from "./service.js";
export { startAuthEmulator, type AuthEmulator, type AuthEmulatorOptions } from "./emulator.js";
export { tokenFingerprint, type LoggedRequest } from "./requestLog.js";
export type { PushedEvent, PushListener, PushQueue } from "./push.js";
export { defaultSeedFile, defaultSettingsFile, loadSettings, type Settings } from "./settings.js";
export { loadSeed, type Seed, type SeedPerson } from "./seed.js";
export type { Mail, MailOutbox } from "./mail.js";
export { startStorageStandIn, type StorageStandIn } from "./storage/standalone.js";
export { listenTls, tlsHostsFromEnv, type TlsHosts, type TlsListener } from "./tls/hosts.js";
