// The storage host on its own, with its controls, for tests and benchmarks that need
// no service around it.
import { createServer, type Server } from "node:http";
import { createControlServer } from "../control.js";
import { Clock } from "../clock.js";
import { Faults } from "../faults.js";
import { MailOutbox } from "../mail.js";
import { PushQueue } from "../push.js";
import { RequestLog } from "../requestLog.js";
import { listenTls, tlsHostsFromEnv, type TlsListener } from "../tls/hosts.js";
import { storageControls } from "./controls.js";
import { StorageHost } from "./server.js";

export interface StorageStandIn {
  storage: StorageHost;
  /** "https://" + host inside a namespace that has it, else a loopback http origin. */
  origin: string;
  controlOrigin: string;
  bucket: string;
  stop(): Promise<void>;
}

function listen(server: Server, port: number): Promise<string> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const a = server.address();
      resolve(`http://127.0.0.1:${typeof a === "object" && a ? a.port : port}`);
    });
  });
}

export async function startStorageStandIn(options: { host?: string; bucket?: string; allowedOrigins?: string[]; controlPort?: number } = {}): Promise<StorageStandIn> {
  const host = options.host ?? "storage.googleapis.com";
  const bucket = options.bucket ?? "vorpin-dev-uploads";
  const storage = new StorageHost(options.allowedOrigins ?? []);
  const hosts = tlsHostsFromEnv();
  let tls: TlsListener | null = null;
  let plain: Server | null = null;
  if (hosts?.addresses.has(host)) {
    tls = await listenTls(hosts, host, storage.handle);
    storage.origin = tls.origin;
  } else {
    plain = createServer(storage.handle);
    storage.origin = await listen(plain, 0);
  }
  const control = createControlServer({
    db: () => {
      throw new Error("the storage stand-in has no database");
    },
    faults: new Faults(), log: new RequestLog(10), push: new PushQueue(), mail: new MailOutbox(), clock: new Clock(),
    reset: async () => {
      storage.reset();
      tls?.stallHandshakes(false);
    },
    health: () => ({ storage_origin: storage.origin }),
    extra: storageControls(storage, () => tls, bucket),
  });
  const controlOrigin = await listen(control, options.controlPort ?? 0);
  return {
    storage, origin: storage.origin, controlOrigin, bucket,
    async stop() {
      await tls?.close();
      plain?.closeAllConnections();
      await new Promise((r) => plain ? plain.close(r) : r(undefined));
      control.closeAllConnections();
      await new Promise((r) => control.close(r));
    },
  };
}
