import { useEffect, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router";
import { apiDelete, apiPost, apiRequest, useApiData } from "../../app/api/index.js";
import { isDesktopShell, openExternal } from "../../app/desktop/index.js";
import { SettingsCard } from "../../app/settings/index.js";
import { Button, TextField, useToast } from "../../app/ui/index.js";
import { errorText } from "../errorText.js";
import { repeatEvery } from "../polls.js";
import {
  calendarNames, canSendCode, canSendPhone, connected, type ConnectionKind, type ConnectionsAnswer, TELEGRAM_EVERY_MS, TELEGRAM_TIMES,
} from "./connections.js";
import { MicrosoftApprovalLink } from "./MicrosoftApprovalLink.js";

const load = () => apiRequest<ConnectionsAnswer>("/me/connections");
const NAMES: Record<ConnectionKind, string> = { google_calendar: "Google Calendar", outlook_calendar: "Outlook Calendar", telegram: "Telegram", whatsapp: "WhatsApp" };

export interface ConnectionSettingsProps {
  /** "calendar" shows only the calendars; "messaging" only the messaging apps. */
  area?: "all" | "calendar" | "messaging";
}

/** Reads the provider's return from the address once: a connected calendar, or its error as plain text. */
function useProviderReturn(reload: () => void): string | null {
  const location = useLocation();
  const navigate = useNavigate();
  const toast = useToast();
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const query = new URLSearchParams(location.search);
    const kind = query.get("connected");
    const description = query.get("error_description");
    const code = query.get("error");
    if (!kind && !description && !code) return;
    if (kind && calendarNames[kind]) {
      toast(calendarNames[kind] + " is connected. Meetings you are invited to will be added to it.");
      reload();
    }
    if (description || code) setError(description || "That calendar could not be connected. Try again.");
    for (const key of ["connected", "error", "error_description"]) query.delete(key);
    const search = query.toString();
    navigate({ pathname: location.pathname, search: search ? "?" + search : "", hash: location.hash }, { replace: true });
  }, [location.search]);
  return error;
}

export function ConnectionSettings({ area = "all" }: ConnectionSettingsProps) {
  const toast = useToast();
  const data = useApiData(load, []);
  const answer = data.data;
  // Back from the desktop's browser, the connections are read again.
  useEffect(() => {
    window.addEventListener("focus", data.reload);
    return () => window.removeEventListener("focus", data.reload);
  }, [data.reload]);
  const returnError = useProviderReturn(data.reload);
  const [busy, setBusy] = useState<string | null>(null);

  const disconnect = async (kind: ConnectionKind) => {
    setBusy(kind);
    try {
      await apiDelete("/me/connections/" + kind);
      data.reload();
      toast(NAMES[kind] + " is disconnected.");
    } catch {
      toast("That did not work. Try again.");
    } finally {
      setBusy(null);
    }
  };

  const connect = async (service: "google" | "microsoft") => {
    setBusy(service);
    try {
      // The shell opens the provider's page in the desktop's browser, which finishes the sign-in there.
      const { url } = await apiPost<{ url: string }>("/oauth/" + service + "/start", { what: "calendar", ...(isDesktopShell ? { finish_in_browser: true } : {}) });
      if (isDesktopShell) {
        openExternal(url);
        setBusy(null);
      } else window.location.assign(url);
    } catch (failure) {
      toast(errorText(failure, "That did not work."));
      setBusy(null);
    }
  };

  const calendarRow = (kind: "google_calendar" | "outlook_calendar", service: "google" | "microsoft") => {
    const row = connected(answer, kind);
    const available = answer ? answer.available[service] : true;
    const name = kind === "google_calendar" ? "Google Calendar" : "Outlook Calendar";
    return (
      <li className="card list-row key-row rounded-lg between pad-3-4" key={kind}>
        <div className="key-row-text flex wrap items-baseline min-w-0 break-anywhere">
          <strong>{name}</strong>
          <span className="quiet-note">
            {row ? "Connected as " + row.account + (row.last_error ? ". " + row.last_error : "") : available ? "Not connected." : "Not switched on yet."}
          </span>
        </div>
        {row ? (
          <Button variant="secondary" size="sm" loading={busy === kind} onClick={() => void disconnect(kind)}>
            Disconnect
          </Button>
        ) : available && answer ? (
          <Button size="sm" loading={busy === service} onClick={() => void connect(service)}>
            {"Connect " + name}
          </Button>
        ) : null}
      </li>
    );
  };

  const showCalendars = area !== "messaging";
  const showMessaging = area !== "calendar";
  return (
    <>
      {showCalendars ? (
        <SettingsCard
          title="Your calendar"
          intro="Meetings you are invited to are added to your calendar. When someone looks for a meeting time, Vorpin checks only when you are busy or free, never what your events are."
        >
          {returnError ? (
            <p className="form-error" role="alert">
              {returnError}
            </p>
          ) : null}
          <ul className="stack-list key-list">
            {calendarRow("google_calendar", "google")}
            {calendarRow("outlook_calendar", "microsoft")}
          </ul>
          {answer?.available.microsoft && !connected(answer, "outlook_calendar") ? <MicrosoftApprovalLink /> : null}
        </SettingsCard>
      ) : null}
      {showMessaging ? <MessagingApps answer={answer} reload={data.reload} onDisconnect={disconnect} busy={busy} /> : null}
    </>
  );
}

function MessagingApps({
  answer, reload, onDisconnect, busy,
}: { answer: ConnectionsAnswer | null | undefined; reload(): void; onDisconnect(kind: ConnectionKind): void; busy: string | null }) {
  const toast = useToast();
  const telegram = connected(answer, "telegram");
  const whatsapp = connected(answer, "whatsapp");
  const [waiting, setWaiting] = useState<string | null>(null);
  const stopWaiting = useRef<(() => void) | null>(null);
  const [phone, setPhone] = useState("");
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [code, setCode] = useState("");
  const [working, setWorking] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => () => stopWaiting.current?.(), []);

  const startTelegram = async () => {
    setWorking("telegram");
    try {
      const { url } = await apiPost<{ url: string }>("/me/connections/telegram/start");
      window.open(url, "_blank", "noopener,noreferrer");
      setWaiting(url);
      stopWaiting.current?.();
      stopWaiting.current = repeatEvery(
        TELEGRAM_EVERY_MS,
        TELEGRAM_TIMES,
        () => {
          void apiRequest<ConnectionsAnswer>("/me/connections").then(
            (next) => {
              if (!connected(next, "telegram")) return;
              stopWaiting.current?.();
              stopWaiting.current = null;
              setWaiting(null);
              reload();
              toast("Telegram is connected.");
            },
            () => {},
          );
        },
        () => setWaiting(null),
      );
    } catch (failure) {
      toast(errorText(failure, "That did not work."));
    } finally {
      setWorking(null);
    }
  };

  const sendCode = async () => {
    setWorking("phone");
    setError(null);
    try {
      const answer = await apiPost<{ sent_to: string }>("/me/connections/whatsapp/start", { phone });
      setSentTo(answer.sent_to);
      setCode("");
    } catch (failure) {
      setError(errorText(failure, "That did not work."));
    } finally {
      setWorking(null);
    }
  };

  const verify = async () => {
    setWorking("code");
    setError(null);
    try {
      await apiPost("/me/connections/whatsapp/verify", { code });
      setSentTo(null);
      setPhone("");
      reload();
      toast("WhatsApp is connected.");
    } catch (failure) {
      setError(errorText(failure, "That did not work."));
    } finally {
      setWorking(null);
    }
  };

  const test = async () => {
    setWorking("test");
    try {
      await apiPost("/me/connections/test");
      toast("Sent. It should arrive in a few seconds.");
    } catch (failure) {
      toast(errorText(failure, "That did not work."));
    } finally {
      setWorking(null);
    }
  };

  return (
    <SettingsCard title="Alerts in your messaging apps" intro="Get the same alerts on Telegram or WhatsApp, for the kinds you have switched on above.">
      <ul className="stack-list key-list">
        <li className="card list-row key-row rounded-lg between pad-3-4">
          <div className="key-row-text flex wrap items-baseline min-w-0 break-anywhere">
            <strong>Telegram</strong>
            <span className="quiet-note">
              {telegram
                ? "Connected to " + telegram.account + (telegram.last_error ? ". " + telegram.last_error : "")
                : answer && !answer.available.telegram
                  ? "Not switched on yet."
                  : waiting
                    ? "Waiting for you to press Start in Telegram…"
                    : "Not connected."}
            </span>
          </div>
          {telegram ? (
            <Button variant="secondary" size="sm" loading={busy === "telegram"} onClick={() => onDisconnect("telegram")}>
              Disconnect
            </Button>
          ) : answer?.available.telegram ? (
            waiting ? (
              <Button variant="secondary" size="sm" onClick={() => window.open(waiting, "_blank", "noopener,noreferrer")}>
                Open Telegram again
              </Button>
            ) : (
              <Button size="sm" loading={working === "telegram"} onClick={() => void startTelegram()}>
                Connect Telegram
              </Button>
            )
          ) : null}
        </li>
        <li className="card list-row key-row rounded-lg between pad-3-4 is-column">
          <div className="key-row-text flex wrap items-baseline min-w-0 break-anywhere">
            <strong>WhatsApp</strong>
            <span className="quiet-note">
              {whatsapp
                ? "Connected to " + whatsapp.account + (whatsapp.last_error ? ". " + whatsapp.last_error : "")
                : answer && !answer.available.whatsapp
                  ? "Not switched on yet."
                  : "Not connected."}
            </span>
          </div>
          {whatsapp ? (
            <Button variant="secondary" size="sm" loading={busy === "whatsapp"} onClick={() => onDisconnect("whatsapp")}>
              Disconnect
            </Button>
          ) : answer?.available.whatsapp ? (
            sentTo === null ? (
              <form
                className="form-row inline-form"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (canSendPhone(phone) && !working) void sendCode();
                }}
              >
                <TextField label="Your number, with its country code" type="tel" autoComplete="tel" value={phone} onChange={(e) => setPhone(e.target.value)} />
                <Button type="submit" size="sm" disabled={!canSendPhone(phone)} loading={working === "phone"}>
                  Send a code
                </Button>
              </form>
            ) : (
              <form
                className="form-row inline-form"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (canSendCode(code) && !working) void verify();
                }}
              >
                <TextField
                  label={"Code sent to " + sentTo}
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  maxLength={8}
                  value={code}
                  onChange={(e) => setCode(e.target.value)}
                />
                <Button type="submit" size="sm" disabled={!canSendCode(code)} loading={working === "code"}>
                  Connect
                </Button>
                <Button variant="ghost" size="sm" onClick={() => setSentTo(null)}>
                  Use another number
                </Button>
              </form>
            )
          ) : null}
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
        </li>
      </ul>
      {telegram || whatsapp ? (
        <div className="form-actions is-start">
          <Button variant="secondary" onClick={() => void test()} loading={working === "test"}>
            Send me a test
          </Button>
        </div>
      ) : null}
    </SettingsCard>
  );
}
