// Stand-ins of the outside scripts the public site loads, served by the API's own
// server so that nothing comes from the internet: the bot-check loader of the
// contact form, and a measurement tag whose calls stay in the page's dataLayer
// for tests to read and whose events reach the stand-in as hits.
import type { IncomingMessage, ServerResponse } from "node:http";
import { badRequest } from "../errors.js";
import type { ControlHandler } from "../control.js";

export const CAPTCHA_PATH = "/outside/recaptcha/enterprise.js";
export const TAG_PATH = "/outside/gtag/js";
/** Where the stand-in tag sends an event (its request log keeps them). */
export const TAG_HIT_PATH = "/outside/gtag/collect";
/** Requests of these paths go into the request log. */
export const OUTSIDE_PATHS = /^\/outside\//;

const TOKEN = /^stand-in-captcha\.[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

/** Whether a token is one the stand-in check hands out. */
export function isCaptchaToken(token: string): boolean {
  return TOKEN.test(token);
}

// The loader's API as the contact form uses it: ready, render (with its three
// callbacks), reset. A person solves it by ticking the box; tests fire the
// callbacks through window.vorpinCaptcha.
export const CAPTCHA_SCRIPT = `(function () {
  "use strict";
  var widgets = [];
  function token() {
    return "stand-in-captcha." + crypto.randomUUID();
  }
  function render(element, options) {
    var id = widgets.length;
    var box = document.createElement("label");
    box.setAttribute("data-stand-in-captcha", String(id));
    box.style.cssText = "display:inline-flex;align-items:center;gap:10px;padding:12px 16px;border:1px solid #c9c6d0;border-radius:6px;background:#f9f9f9;font:14px system-ui,sans-serif;color:#1b1a1f;cursor:pointer";
    var tick = document.createElement("input");
    tick.type = "checkbox";
    tick.style.cssText = "width:22px;height:22px;margin:0";
    var text = document.createElement("span");
    text.textContent = "I'm not a robot (stand-in check)";
    box.appendChild(tick);
    box.appendChild(text);
    element.appendChild(box);
    var widget = { options: options, tick: tick, text: text };
    widgets.push(widget);
    tick.addEventListener("change", function () {
      if (tick.checked) fire(id, "solve");
      else fire(id, "expire");
    });
    if (typeof options.sitekey !== "string" || options.sitekey.length !== 40) setTimeout(function () { fire(id, "error"); }, 0);
    return id;
  }
  function fire(id, what) {
    var widget = widgets[id === undefined ? widgets.length - 1 : id];
    if (!widget) return false;
    var options = widget.options;
    if (what === "solve") {
      widget.tick.checked = true;
      widget.text.textContent = "Checked (stand-in check)";
      options.callback(token());
    } else if (what === "expire") {
      widget.tick.checked = false;
      widget.text.textContent = "I'm not a robot (stand-in check)";
      if (options["expired-callback"]) options["expired-callback"]();
    } else if (what === "error") {
      widget.tick.checked = false;
      if (options["error-callback"]) options["error-callback"]();
    }
    return true;
  }
  var enterprise = {
    ready: function (callback) { setTimeout(callback, 0); },
    render: render,
    reset: function (id) {
      var widget = widgets[id === undefined ? 0 : id];
      if (!widget) return;
      widget.tick.checked = false;
      widget.text.textContent = "I'm not a robot (stand-in check)";
    },
  };
  window.grecaptcha = { enterprise: enterprise };
  window.vorpinCaptcha = {
    solve: function (id) { return fire(id, "solve"); },
    expire: function (id) { return fire(id, "expire"); },
    fail: function (id) { return fire(id, "error"); },
    count: function () { return widgets.length; },
  };
})();
`;

// The tag's part that pages rely on: it reads the commands of the dataLayer (those
// pushed before it loaded and after), sends each event as a hit with the tag id,
// the event's name, its send_to and its transaction_id, and calls the event's
// event_callback once the hit is answered. It never gives up by itself: a test
// that wants a silent tag leaves it out. Two tag scripts on a page share one reader.
export const TAG_SCRIPT = `(function () {
  "use strict";
  if (window.__vorpinStandInTag) return;
  window.__vorpinStandInTag = true;
  var script = document.currentScript;
  var src = new URL(script ? script.src : location.href);
  var hits = src.origin + ${JSON.stringify(TAG_HIT_PATH)};
  var layer = (window.dataLayer = window.dataLayer || []);
  function run(command) {
    if (!command || command[0] !== "event") return;
    var params = command[2] && typeof command[2] === "object" ? command[2] : {};
    var query = new URLSearchParams({ tid: src.searchParams.get("id") || "", en: String(command[1]) });
    if (typeof params.send_to === "string") query.set("send_to", params.send_to);
    if (typeof params.transaction_id === "string") query.set("transaction_id", params.transaction_id);
    fetch(hits + "?" + query.toString(), { mode: "no-cors", credentials: "omit", keepalive: true }).then(function () {
      if (typeof params.event_callback === "function") params.event_callback();
    }, function () {});
  }
  for (var i = 0; i < layer.length; i++) run(layer[i]);
  var push = layer.push;
  layer.push = function () {
    for (var j = 0; j < arguments.length; j++) run(arguments[j]);
    return push.apply(layer, arguments);
  };
})();
`;

/** How the bot-check loader answers: it loads, never answers, or fails. */
export type CaptchaMode = "ready" | "hang" | "fail";

export class OutsideScripts {
  private mode: CaptchaMode = "ready";
  // Loader requests held unanswered; a change of mode drops them, as a network that recovers would.
  private readonly held = new Set<ServerResponse>();

  get captcha(): CaptchaMode {
    return this.mode;
  }

  set captcha(mode: CaptchaMode) {
    this.mode = mode;
    for (const res of this.held) res.destroy();
    this.held.clear();
  }

  /** True when it answered (or holds) the request. */
  serve = (req: IncomingMessage, res: ServerResponse, url: URL): boolean => {
    if (url.pathname === TAG_HIT_PATH) {
      res.writeHead(204, { "Cache-Control": "no-store" }).end();
      return true;
    }
    if (url.pathname !== CAPTCHA_PATH && url.pathname !== TAG_PATH) return false;
    if (req.method !== "GET" && req.method !== "HEAD") {
      res.writeHead(405).end();
      return true;
    }
    if (url.pathname === CAPTCHA_PATH && this.captcha === "hang") {
      this.held.add(res);
      res.on("close", () => this.held.delete(res));
      return true;
    }
    if (url.pathname === CAPTCHA_PATH && this.captcha === "fail") {
      res.writeHead(503, { "Content-Type": "text/plain; charset=utf-8" }).end("unavailable");
      return true;
    }
    const body = url.pathname === CAPTCHA_PATH ? CAPTCHA_SCRIPT : TAG_SCRIPT;
    res.writeHead(200, { "Content-Type": "text/javascript; charset=utf-8", "Cache-Control": "no-store", "Content-Length": Buffer.byteLength(body) });
    res.end(req.method === "HEAD" ? undefined : body);
    return true;
  };

  reset(): void {
    this.captcha = "ready";
  }
}

export function outsideControls(scripts: OutsideScripts): Record<string, ControlHandler> {
  return {
    "POST /outside/captcha": (body) => {
      const mode = ((body ?? {}) as Record<string, unknown>).mode;
      if (mode !== "ready" && mode !== "hang" && mode !== "fail") throw badRequest('mode is "ready", "hang" or "fail".');
      scripts.captcha = mode;
      return { mode };
    },
  };
}
