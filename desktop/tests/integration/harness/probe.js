// Loaded into foreign frames: tries a shell command and tells the parent what happened.
fetch("vorpin-ipc://localhost/count_hit", { method: "POST", headers: { "Content-Type": "application/json" }, body: "{}" })
  .then((r) => r.text().then((t) => parent.postMessage(r.status + ":" + t, "*")))
  .catch((e) => parent.postMessage("refused:" + e, "*"));
