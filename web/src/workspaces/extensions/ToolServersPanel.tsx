import { useState } from "react";
import { apiDelete, apiPatch, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { Button, Dialog, Spinner, Switch, TextField, useToast } from "../../app/ui/index.js";
import { useProject } from "../context.js";
import { errorText } from "../errorText.js";
import { canManage } from "../roles.js";
import { SecretField } from "./SecretField.js";
import { useFreshness } from "./live.js";
import { outsideAddressProblem } from "./rules.js";
import type { ToolServer } from "./types.js";

const TRY_AGAIN = "That did not work. Try again.";

function ConnectServer({ project, onDone }: { project: string; onDone(): void }) {
  const toast = useToast();
  const [name, setName] = useState("");
  const [url, setUrl] = useState("");
  const [token, setToken] = useState("");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const ready = name.trim() !== "" && url.trim() !== "";

  const connect = async () => {
    const problem = outsideAddressProblem(url);
    if (problem) return setFailure(problem);
    setBusy(true);
    setFailure(null);
    try {
      await apiPost(`/projects/${project}/mcp`, { name: name.trim(), url: url.trim(), ...(token ? { token } : {}) });
      toast("Connected. Its read-only tools are on.");
      setName("");
      setUrl("");
      setToken("");
      onDone();
    } catch (e) {
      setFailure(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="panel people-card extensions-form stack gap-3 min-w-0"
      aria-labelledby="connect-server-title"
      onSubmit={(e) => {
        e.preventDefault();
        if (ready && !busy) void connect();
      }}
    >
      <h2 id="connect-server-title">Connect a server</h2>
      <TextField label="Name" value={name} maxLength={24} onChange={(e) => setName(e.target.value)} />
      <TextField label="Address" type="url" placeholder="https://tools.example.com/mcp" value={url} onChange={(e) => setUrl(e.target.value)} />
      <SecretField label="Token, if it needs one" placeholder="Token, if the server needs one (kept locked, never shown again)" value={token} onChange={setToken} />
      {failure ? (
        <p className="form-error" role="alert">
          {failure}
        </p>
      ) : null}
      <div className="form-actions">
        <Button type="submit" loading={busy} disabled={!ready}>
          Connect
        </Button>
      </div>
    </form>
  );
}

function ServerTools({ server, manager, onFlip }: { server: ToolServer; manager: boolean; onFlip(tool: string, on: boolean): void }) {
  if (server.tools.length === 0) return <p className="quiet-note">It offers no tools.</p>;
  return (
    <ul className="extensions-tools" aria-label={"Tools of " + server.name}>
      {server.tools.map((tool) => (
        <li key={tool.name} className="extensions-tool flex items-start between gap-3">
          <div className="member-text stack gap-half min-w-0">
            <span className="member-name medium break-anywhere">{tool.name}</span>
            <span className={"extensions-tag self-start bg-subtle quiet" + (tool.read_only ? "" : " is-writes")}>{tool.read_only ? "Reads" : "May change things"}</span>
            {tool.description ? <span className="quiet-note">{tool.description}</span> : null}
          </div>
          {manager ? <Switch label={tool.name + " is on"} checked={tool.enabled} onChange={(next) => onFlip(tool.name, next)} /> : null}
        </li>
      ))}
    </ul>
  );
}

export function ToolServersPanel() {
  const { view } = useProject();
  const toast = useToast();
  const project = encodeURIComponent(view.project.short_id);
  const manager = canManage(view.role) && !view.project.read_only;
  const { data, error, reload } = useApiData(() => apiRequest<{ servers: ToolServer[] }>(`/projects/${project}/mcp`), [project]);
  const [openIds, setOpenIds] = useState<Set<string>>(new Set());
  const [removing, setRemoving] = useState<ToolServer | null>(null);
  const [busy, setBusy] = useState<string | null>(null);
  useFreshness(reload, view.project.id, ["mcp.changed", "plugins.changed"]);

  const act = async (key: string, work: () => Promise<unknown>, done?: () => void) => {
    setBusy(key);
    try {
      await work();
      done?.();
    } catch (e) {
      toast(errorText(e, TRY_AGAIN));
    } finally {
      setBusy(null);
      reload();
    }
  };
  const toggleOpen = (id: string) =>
    setOpenIds((ids) => {
      const next = new Set(ids);
      if (!next.delete(id)) next.add(id);
      return next;
    });

  return (
    <div className="stack gap-4 min-w-0">
      <p className="flush quiet">
        Connect a remote MCP server and its tools appear to your agents beside the built-in ones. Tools that only read are switched on. Any that write or delete stay off until you turn them on. What a
        server sends back is treated as information, never as instructions.
      </p>
      {manager ? <ConnectServer project={project} onDone={reload} /> : null}
      <section className="panel people-card" aria-label="Tool servers">
        {error && !data ? <p className="form-error">We couldn't load the servers.</p> : null}
        {!data && !error ? <Spinner label="Loading" /> : null}
        {data && data.servers.length === 0 ? <p className="quiet-note">No servers connected.</p> : null}
        {data && data.servers.length > 0 ? (
          <ul className="stack-list member-list">
            {data.servers.map((server) => {
              const on = server.tools.filter((t) => t.enabled).length;
              return (
                <li key={server.id} className="extensions-server">
                  <div className="list-row member-row extensions-row items-start">
                    <div className="member-text stack gap-half min-w-0">
                      <button type="button" className={"text-button extensions-name ink text-left" + (server.enabled ? "" : " is-off")} aria-expanded={openIds.has(server.id)} onClick={() => toggleOpen(server.id)}>
                        {server.name}
                      </button>
                      <span className="quiet-note break-anywhere">
                        {server.url + " · " + on + " of " + server.tools.length + " tools on" + (server.last4 ? " · token ending " + server.last4 : "")}
                      </span>
                      {server.last_error ? <span className="form-error break-anywhere">{"The last call failed: " + server.last_error}</span> : null}
                    </div>
                    {manager ? (
                      <div className="button-row member-actions">
                        <Button
                          variant="ghost"
                          size="sm"
                          loading={busy === "refresh-" + server.id}
                          onClick={() => void act("refresh-" + server.id, () => apiPost(`/mcp/${encodeURIComponent(server.id)}/refresh`), () => toast("Tools refreshed."))}
                        >
                          {"Ask " + server.name + " for its tools again"}
                        </Button>
                        <Switch
                          label={server.name + " is on"}
                          checked={server.enabled}
                          disabled={busy === "switch-" + server.id}
                          onChange={(next) => void act("switch-" + server.id, () => apiPatch(`/mcp/${encodeURIComponent(server.id)}`, { enabled: next }))}
                        />
                        <Button variant="ghost" size="sm" onClick={() => setRemoving(server)}>
                          {"Remove " + server.name}
                        </Button>
                      </div>
                    ) : null}
                  </div>
                  {openIds.has(server.id) ? (
                    <ServerTools
                      server={server}
                      manager={manager}
                      onFlip={(tool, next) => void act("tool-" + server.id, () => apiPatch(`/mcp/${encodeURIComponent(server.id)}`, { tools: { [tool]: next } }))}
                    />
                  ) : null}
                </li>
              );
            })}
          </ul>
        ) : null}
      </section>
      {removing ? (
        <Dialog alert
          title={"Disconnect " + removing.name + "?"}
          onClose={() => setRemoving(null)}
          compact
          actions={
            <>
              <Button variant="secondary" onClick={() => setRemoving(null)}>
                Keep it
              </Button>
              <Button
                loading={busy === "remove"}
                onClick={() => {
                  const server = removing;
                  void act("remove", () => apiDelete(`/mcp/${encodeURIComponent(server.id)}`), () => {
                    toast(server.name + " is disconnected.");
                    setRemoving(null);
                  });
                }}
              >
                Disconnect
              </Button>
            </>
          }
        >
          <p>Agents lose its tools at once, and its token is deleted.</p>
        </Dialog>
      ) : null}
    </div>
  );
}
