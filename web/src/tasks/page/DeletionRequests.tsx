// Agents' requests to delete tasks, for those who decide them: loaded with the
// task list and again whenever it changes.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiPost, apiRequest } from "../../app/api/request.js";
import { Button, useToast } from "../../app/ui/index.js";
import { errorText } from "../detail/useSaveState.js";
import { useTasks } from "../provider/TasksProvider.js";
import "../settings/taskSettings.css";

interface DeletionRequest {
  id: string;
  task_title: string;
  requester_name: string;
  reason: string;
}

const enc = encodeURIComponent;

export function DeletionRequests() {
  const { projectKey, everything, loaded } = useTasks();
  const toast = useToast();
  const [requests, setRequests] = useState<DeletionRequest[]>([]);
  const [deciding, setDeciding] = useState<string | null>(null);
  const asked = useRef(0);
  const load = useCallback(() => {
    const n = ++asked.current;
    apiRequest<{ requests: DeletionRequest[] }>(`/projects/${enc(projectKey)}/deletion-requests`).then(
      (a) => n === asked.current && setRequests(a.requests),
      () => {},
    );
  }, [projectKey]);
  useEffect(() => {
    if (loaded) load();
  }, [loaded, everything, load]);

  if (requests.length === 0) return null;
  const decide = async (r: DeletionRequest, approve: boolean) => {
    setDeciding(r.id);
    try {
      await apiPost(`/deletion-requests/${enc(r.id)}/decide`, { approve });
    } catch (e) {
      toast(errorText(e, "That did not work. Try again."));
    } finally {
      setDeciding(null);
      load();
    }
  };
  return (
    <section className="deletion-requests rounded-lg pad-3 bg-marmalade-tint" aria-label="Deletion requests">
      <h2 className="text-15">{requests.length === 1 ? "An agent asked to delete a task" : "Agents asked to delete " + requests.length + " tasks"}</h2>
      <ul className="bare-list stack gap-2">
        {requests.map((r) => (
          <li className="row wrap gap-2" key={r.id}>
            <span className="my-task-main stack grow min-w-0">
              <strong>{r.task_title}</strong>
              <span className="task-quiet text-13">{r.requester_name + ": " + r.reason}</span>
            </span>
            <Button size="sm" variant="secondary" disabled={deciding === r.id} onClick={() => void decide(r, false)}>
              Keep it
            </Button>
            <Button size="sm" variant="secondary" disabled={deciding === r.id} onClick={() => void decide(r, true)}>
              Delete for good
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}
