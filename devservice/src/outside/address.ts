// Addresses that people hand the service (a skill's file, a tool server, a self-hosted
// code service) are outside addresses: the service reaches them only over https, never
// with user information in them, and never on loopback, link-local or private networks,
// which would let a workspace reach the service's own side. The check is made again on
// every connection, at the moment a host name is resolved, so a name that changes its
// answer after the first look (or a redirect) cannot lead inside either.
import { lookup as dnsLookup, type LookupAddress } from "node:dns";
import { BlockList, isIP } from "node:net";
import { Agent, fetch as undiciFetch, type RequestInit as UndiciInit } from "undici";
import { ApiFailure } from "../errors.js";

const blocked = new BlockList();
for (const [net, bits] of [
  ["0.0.0.0", 8], ["10.0.0.0", 8], ["100.64.0.0", 10], ["127.0.0.0", 8], ["169.254.0.0", 16], ["172.16.0.0", 12],
  ["192.0.0.0", 24], ["192.0.2.0", 24], ["192.88.99.0", 24], ["192.168.0.0", 16], ["198.18.0.0", 15], ["198.51.100.0", 24],
  ["203.0.113.0", 24], ["224.0.0.0", 4], ["240.0.0.0", 4],
] as const) blocked.addSubnet(net, bits, "ipv4");
for (const [net, bits] of [
  ["::", 128], ["::1", 128], ["64:ff9b::", 96], ["100::", 64], ["2001:db8::", 32], ["fc00::", 7], ["fe80::", 10], ["fec0::", 10], ["ff00::", 8],
] as const) blocked.addSubnet(net, bits, "ipv6");

/** Whether an IP address lies on loopback, link-local, private or otherwise non-public networks. */
export function privateAddress(ip: string): boolean {
  const family = isIP(ip);
  if (family === 4) return blocked.check(ip, "ipv4");
  if (family !== 6) return true;
  const mapped = /^(?:0{0,4}:){0,5}:?ffff:(\d+\.\d+\.\d+\.\d+)$/i.exec(ip) ?? /^::(\d+\.\d+\.\d+\.\d+)$/.exec(ip);
  if (mapped) return blocked.check(mapped[1]!, "ipv4");
  const hexMapped = /^::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})$/i.exec(ip);
  if (hexMapped) {
    const a = parseInt(hexMapped[1]!, 16);
    const b = parseInt(hexMapped[2]!, 16);
    return blocked.check(`${a >> 8}.${a & 255}.${b >> 8}.${b & 255}`, "ipv4");
  }
  return blocked.check(ip, "ipv6");
}

/**
 * Origins the stand-in may reach although they are not public https hosts: the tests'
 * own servers (a tool server on loopback, or one under a test host name). Empty unless
 * a test sets it.
 */
export class TrustedOrigins {
  private origins = new Set<string>();
  private hosts = new Set<string>();

  constructor(origins: readonly string[] = []) {
    this.set(origins);
  }

  set(origins: readonly string[]): void {
    this.origins = new Set(origins.map((o) => new URL(o).origin));
    this.hosts = new Set([...this.origins].map((o) => new URL(o).hostname.replace(/^\[|\]$/g, "")));
  }

  has(url: URL): boolean {
    return this.origins.has(url.origin);
  }

  hostTrusted(host: string): boolean {
    return this.hosts.has(host.replace(/^\[|\]$/g, ""));
  }
}

export const NOT_OUTSIDE = "That address is not allowed. Use a public https address without a user name or password.";

function refuse(message = NOT_OUTSIDE): never {
  throw new ApiFailure(400, "address_not_allowed", message);
}

/** Parses an outside address and refuses anything but a public https one. */
export function outsideAddress(raw: unknown, trusted: TrustedOrigins, max = 2000): URL {
  if (typeof raw !== "string" || raw.trim() === "" || raw.length > max) refuse("Give an https address of at most " + max + " characters.");
  let url: URL;
  try {
    url = new URL(raw.trim());
  } catch {
    return refuse("That is not a web address.");
  }
  if (url.username !== "" || url.password !== "") refuse();
  if (trusted.has(url)) return url;
  if (url.protocol !== "https:") refuse();
  const host = url.hostname.replace(/^\[|\]$/g, "");
  if (isIP(host) ? privateAddress(host) : /(^|\.)(localhost|local|internal|localdomain|home\.arpa)$/i.test(host) || !host.includes(".")) refuse();
  return url;
}

type LookupCallback = (error: NodeJS.ErrnoException | null, address: string | LookupAddress[], family?: number) => void;

/** A resolver that refuses private answers unless the host is one of the trusted ones. */
export function guardedLookup(trusted: TrustedOrigins) {
  return (host: string, options: { all?: boolean; family?: number }, callback: LookupCallback) => {
    dnsLookup(host, { all: true, family: options.family ?? 0 }, (error, addresses) => {
      if (error) return callback(error, []);
      const list = addresses as LookupAddress[];
      if (!trusted.hostTrusted(host) && (list.length === 0 || list.some((a) => privateAddress(a.address)))) {
        const refused = Object.assign(new Error(`${host} resolves to a private address`), { code: "EADDRNOTPUBLIC" });
        return callback(refused, []);
      }
      if (options.all) return callback(null, list);
      callback(null, list[0]!.address, list[0]!.family);
    });
  };
}

/** A fetch that connects only to public addresses (and the trusted test origins). */
export function outsideFetch(trusted: TrustedOrigins, timeoutMs = 15_000) {
  const agent = new Agent({ connect: { lookup: guardedLookup(trusted) as never, timeout: timeoutMs }, headersTimeout: timeoutMs, bodyTimeout: 0 });
  return async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
    let url = new URL(input instanceof Request ? input.url : String(input));
    const method = (init?.method ?? "GET").toUpperCase();
    // Redirects are followed by hand, so that each hop is checked like the first.
    for (let hop = 0; ; hop++) {
      url = outsideAddress(url.href, trusted);
      const answer = (await undiciFetch(url, { ...(init as UndiciInit), redirect: "manual", dispatcher: agent })) as unknown as Response;
      const location = answer.headers.get("location");
      if (method !== "GET" || answer.status < 300 || answer.status > 399 || !location || hop >= 3) return answer;
      await answer.body?.cancel().catch(() => {});
      url = new URL(location, url);
    }
  };
}

/** Reads a body of at most `limit` bytes; more is refused without reading it all. */
export async function readCapped(response: Response, limit: number, tooLarge: string): Promise<Uint8Array> {
  const reader = response.body?.getReader();
  if (!reader) return new Uint8Array(0);
  const chunks: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    size += value.byteLength;
    if (size > limit) {
      await reader.cancel().catch(() => {});
      throw new ApiFailure(400, "too_large", tooLarge);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.byteLength;
  }
  return out;
}
