// Named TLS hosts for tests and demos: scripts/netns.sh --host NAME gives each name a
// loopback address of its own and one test CA for the run. A server here listens on
// that address at port 443 with the run's certificate, so clients reach it by its
// real name and check its certificate for real.
import { readFileSync } from "node:fs";
import { createServer as createNetServer, type Server as NetServer, type Socket } from "node:net";
import type { IncomingMessage, ServerResponse } from "node:http";
import { createServer as createHttpsServer, type Server as HttpsServer } from "node:https";
import { join } from "node:path";

export interface TlsHosts {
  /** Holds ca.pem, server.pem and server.key. */
  dir: string;
  /** Host name to its loopback address. */
  addresses: Map<string, string>;
}

/** The named hosts of the namespace this process runs in, or null outside one. */
export function tlsHostsFromEnv(env: NodeJS.ProcessEnv = process.env): TlsHosts | null {
  const dir = env.VORPIN_TLS_DIR;
  if (!dir) return null;
  const map = JSON.parse(readFileSync(join(dir, "hosts.json"), "utf8")) as Record<string, string>;
  return { dir, addresses: new Map(Object.entries(map)) };
}

export interface TlsListener {
  /** "https://" + the host name (port 443 is the default). */
  origin: string;
  host: string;
  address: string;
  /** While on, new connections are accepted but the TLS handshake is never answered. */
  stallHandshakes(on: boolean): void;
  close(): Promise<void>;
}

type Handler = (req: IncomingMessage, res: ServerResponse) => void;

/**
 * Serves `handler` over TLS as `host`. TCP is accepted by a plain listener that hands
 * each connection to the TLS server, so a test can hold connections before the handshake.
 */
export async function listenTls(hosts: TlsHosts, host: string, handler: Handler, port = 443): Promise<TlsListener> {
  const address = hosts.addresses.get(host);
  if (!address) throw new Error(`${host} is not a host of this namespace (netns.sh --host ${host})`);
  const tls: HttpsServer = createHttpsServer(
    { cert: readFileSync(join(hosts.dir, "server.pem")), key: readFileSync(join(hosts.dir, "server.key")) },
    handler,
  );
  let stalling = false;
  const held = new Set<Socket>();
  const tcp: NetServer = createNetServer((socket) => {
    if (stalling) {
      held.add(socket);
      socket.on("close", () => held.delete(socket));
      socket.on("error", () => {});
      return;
    }
    tls.emit("connection", socket);
  });
  await new Promise<void>((resolve, reject) => {
    tcp.once("error", reject);
    tcp.listen(port, address, () => {
      tcp.off("error", reject);
      resolve();
    });
  });
  return {
    origin: port === 443 ? `https://${host}` : `https://${host}:${port}`,
    host,
    address,
    stallHandshakes(on) {
      stalling = on;
      if (!on) for (const s of held) s.destroy();
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const s of held) s.destroy();
        tls.closeAllConnections();
        tcp.close(() => resolve());
        tls.close();
      }),
  };
}
