// Push alerts and call rings for ordinary browsers (the desktop shell never
// registers this worker). A plain script: it is served as it is.
"use strict";

(function (scope) {
  var STOPS_CACHE = "vorpin-call-stops";
  var STOPS_PATH = "/.call-stops/";
  // A stopped attempt stays silent for at most one ring window.
  var RING_WINDOW_MS = 45000;
  var ATTEMPT_ID = /^[0-9a-fA-F-]{36}$/;
  var ACCOUNT_ID = /^[0-9a-f-]{36}$/;
  var RING_VIBRATION = [500, 250, 500, 250, 500, 250, 500];

  scope.addEventListener("install", function (event) {
    event.waitUntil(scope.skipWaiting());
  });

  scope.addEventListener("activate", function (event) {
    event.waitUntil(scope.clients.claim());
  });

  // A ring and its stop can arrive together; each call push waits for the
  // one before it, whatever became of that one.
  var callQueue = Promise.resolve();

  scope.addEventListener("push", function (event) {
    var payload = readPayload(event.data);
    var work;
    if (typeof payload.attempt_id === "string") {
      work = callQueue = callQueue
        .catch(function () {})
        .then(function () {
          return callPush(payload);
        });
    } else {
      work = showAlert(payload, null);
    }
    event.waitUntil(work);
  });

  scope.addEventListener("notificationclick", function (event) {
    event.notification.close();
    event.waitUntil(openFor(event.notification.data || {}));
  });

  function readPayload(data) {
    var value;
    try {
      value = data ? data.json() : null;
    } catch (e) {
      value = null;
    }
    return value !== null && typeof value === "object" && !Array.isArray(value) ? value : {};
  }

  function text(value) {
    return typeof value === "string" ? value : "";
  }

  function attemptTag(id) {
    return "call-attempt-" + id;
  }

  function stopAddress(id) {
    return new URL(STOPS_PATH + id, scope.location.origin).href;
  }

  function closeTagged(tag) {
    return scope.registration.getNotifications({ tag: tag }).then(function (shown) {
      shown.forEach(function (notification) {
        if (notification.tag === tag) notification.close();
      });
    });
  }

  function recordTime(response) {
    return response ? response.text().then(Number) : Promise.resolve(NaN);
  }

  // Whether a stop record still keeps the attempt from ringing.
  function isStopped(id, now) {
    return scope.caches
      .open(STOPS_CACHE)
      .then(function (cache) {
        return cache.match(stopAddress(id));
      })
      .then(recordTime)
      .then(function (until) {
        return until > now;
      });
  }

  function storeStop(id, expiresAt, now) {
    return scope.caches.open(STOPS_CACHE).then(function (cache) {
      return cache
        .keys()
        .then(function (requests) {
          return Promise.all(
            requests.map(function (request) {
              return cache
                .match(request)
                .then(recordTime)
                .then(function (until) {
                  // An unreadable record protects nothing either.
                  if (!(until > now)) return cache.delete(request);
                });
            }),
          );
        })
        .then(function () {
          var until = Math.min(expiresAt, now + RING_WINDOW_MS);
          return cache.put(stopAddress(id), new Response(String(until)));
        });
    });
  }

  function callPush(payload) {
    var id = payload.attempt_id;
    var expiresAt = payload.expires_at * 1000;
    if (!ATTEMPT_ID.test(id) || !Number.isFinite(expiresAt)) return Promise.resolve();
    var tag = attemptTag(id);

    if (payload.stop === true) {
      return closeTagged(tag).then(function () {
        var now = Date.now();
        if (expiresAt <= now) return;
        return storeStop(id, expiresAt, now);
      });
    }

    var now = Date.now();
    if (expiresAt <= now) return Promise.resolve();
    return isStopped(id, now)
      .then(function (stopped) {
        if (stopped) return true;
        return scope.registration.getNotifications({ tag: tag }).then(function (shown) {
          return shown.some(function (notification) {
            return notification.tag === tag;
          });
        });
      })
      .then(function (skip) {
        if (!skip) return showAlert(payload, { id: id, tag: tag, expiresAt: expiresAt });
      });
  }

  function windowInFront() {
    return scope.clients.matchAll({ type: "window", includeUncontrolled: true }).then(function (windows) {
      return windows.some(function (client) {
        return client.visibilityState === "visible" && client.focused;
      });
    });
  }

  // attempt: {id, tag, expiresAt} for a call ring, else null.
  function showAlert(payload, attempt) {
    var tag = attempt ? attempt.tag : text(payload.tag);
    var ringing = tag.indexOf("call-") === 0;
    var expiresAt = attempt ? attempt.expiresAt : payload.expires_at * 1000;
    if (!Number.isFinite(expiresAt)) expiresAt = undefined;

    var before = Promise.resolve();
    if (tag.indexOf("missed-") === 0) before = closeTagged("call-" + tag.slice("missed-".length));

    return before
      .then(function () {
        return ringing || tag === "test" ? false : windowInFront();
      })
      .then(function (inFront) {
        if (inFront) return;
        if (expiresAt !== undefined && expiresAt <= Date.now()) return;
        var options = {
          body: text(payload.body),
          data: {
            url: text(payload.url) || "/",
            account: payload.account,
            attemptId: attempt ? attempt.id : undefined,
            expiresAt: expiresAt,
          },
        };
        if (tag !== "") options.tag = tag;
        if (ringing) {
          options.renotify = true;
          options.vibrate = RING_VIBRATION;
          options.actions = [{ action: "join", title: "Answer" }];
          // A ring with an attempt is closed by its stop; any other waits for the person.
          options.requireInteraction = !attempt;
        }
        return scope.registration.showNotification(text(payload.title) || "Vorpin", options);
      });
  }

  function clickTarget(data) {
    var origin = scope.location.origin;
    var target;
    try {
      target = new URL(text(data.url) || "/", origin);
      if (target.origin !== origin) target = new URL("/", origin);
    } catch (e) {
      target = new URL("/", origin);
    }
    if (typeof data.account === "string" && ACCOUNT_ID.test(data.account)) {
      target.searchParams.set("account", data.account);
    }
    return target.href;
  }

  function openFor(data) {
    var now = Date.now();
    if (typeof data.expiresAt === "number" && data.expiresAt <= now) return Promise.resolve();
    var address = clickTarget(data);
    var stopped = typeof data.attemptId === "string" ? isStopped(data.attemptId, now) : Promise.resolve(false);
    return stopped.then(function (isStop) {
      if (isStop) return;
      return scope.clients.matchAll({ type: "window", includeUncontrolled: true }).then(function (windows) {
        if (windows.length === 0) return scope.clients.openWindow(address);
        var client = windows[0];
        return Promise.resolve(client.focus()).then(function (focused) {
          var open = focused || client;
          // Only a window this worker controls can be navigated; any other gets a new one.
          if (typeof open.navigate !== "function") return scope.clients.openWindow(address);
          return open.navigate(address).catch(function () {
            return scope.clients.openWindow(address);
          });
        });
      });
    });
  }
})(self);
