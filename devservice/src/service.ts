import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createApiServer } from "./api.js";
import { AuthAdmin } from "./authAdmin.js";
import { createControlServer, personId } from "./control.js";
import { openDatabase, removeDatabase, type Db } from "./db.js";
import { startAuthEmulator, type AuthEmulator } from "./emulator.js";
import { EmulatorAccounts } from "./emulatorAccounts.js";
import { Faults } from "./faults.js";
import { Identity, linkSeedAccounts, seedAccounts } from "./identity.js";
import { Clock } from "./clock.js";
import { loadPushKeys, Sealer } from "./keys.js";
import { MailOutbox } from "./mail.js";
import { PushQueue } from "./push.js";
import { RequestLog } from "./requestLog.js";
import { Router, type PersonRoute } from "./router.js";
import { accountRoutes } from "./routes/account.js";
import { desktopAuthRoutes } from "./routes/desktopAuth.js";
import { applyInviteSeed, inviteRoutes, type SeedInvite } from "./routes/invites.js";
import { meRoutes } from "./routes/me.js";
import { mobileRoutes } from "./routes/mobile.js";
import { pushRoutes } from "./routes/pushSubscriptions.js";
import { signInRoutes } from "./routes/signIn.js";
import { projectRoutes } from "./routes/projects.js";
import { spaceRoutes } from "./routes/spaces.js";
import { taskRoutes } from "./routes/tasks.js";
import { taskDetailRoutes } from "./routes/taskDetail.js";
import { taskFileRoutes } from "./routes/taskFiles.js";
import { taskHelpRoutes } from "./routes/taskHelp.js";
import { taskViewRoutes } from "./routes/taskViews.js";
import { taskImportRoutes } from "./routes/taskImport.js";
import { taskSettingsRoutes } from "./routes/taskSettings.js";
import { deletionRequestRoutes } from "./routes/deletionRequests.js";
import { timeRoutes } from "./routes/time.js";
import { taskControlRoutes } from "./tasks/control.js";
import { createTaskRuntime } from "./tasks/runtime.js";
import { chatRoutes } from "./routes/chat.js";
import { chatWritingRoutes } from "./routes/chatWriting.js";
import { chatMessageRoutes } from "./routes/chatMessages.js";
import { chatActionRoutes } from "./routes/chatActions.js";
import { chatConversationsList, chatManageRoutes } from "./routes/chatManage.js";
import { chatMergeRoutes } from "./routes/chatMerge.js";
import { chatImportRoutes } from "./routes/chatImport.js";
import { chatWatcherRoutes, notificationRoutes } from "./routes/chatWatchers.js";
import { chatManageControls } from "./chat/manageControl.js";
import { pollRoutes } from "./routes/polls.js";
import { useFileLinks } from "./chat/messages.js";
import { chatControlRoutes } from "./chat/control.js";
import { createChatRuntime } from "./chat/runtime.js";
import { availabilityRoutes } from "./routes/availability.js";
import { meetingService } from "./meetings/service.js";
import { peopleRoutes } from "./routes/people.js";
import { reportRoutes } from "./routes/reports.js";
import { agentRoutes, UNDO_PATH } from "./routes/agents.js";
import { aiKeyRoutes } from "./routes/aiKeys.js";
import { newWorkspaceRoutes } from "./routes/newWorkspace.js";
import { overviewRoutes } from "./routes/overview.js";
import { spaceManageRoutes } from "./routes/spaceManage.js";
import { teamRoutes } from "./routes/team.js";
import { workspaceSettingsRoutes } from "./routes/workspaceSettings.js";
import { realtimeControls } from "./realtime/controls.js";
import { RealtimeHub } from "./realtime/hub.js";
import { RealtimeSockets } from "./realtime/socketServer.js";
import { BoardSockets } from "./boards/sockets.js";
import { boardControls } from "./boards/controls.js";
import { BoardAgents, boardCardRoutes } from "./boards/cards.js";
import { boardRoutes } from "./boards/routes.js";
import { workspaceControls } from "./workspaceControls.js";
import { applySeed, loadSeed, type Seed } from "./seed.js";
import { fileRoutes } from "./routes/files.js";
import { callRoutes, SpeechStandIn } from "./routes/calls.js";
import { CallLife } from "./routes/callLife.js";
import { chatCallRoutes } from "./routes/chatCalls.js";
import { MediaRooms } from "./media/server.js";
import { mediaControls } from "./media/controls.js";
import { RecordingFiles } from "./media/recordings.js";
import { folderRoutes } from "./routes/folders.js";
import { sharingRoutes } from "./routes/sharing.js";
import { publicShareRoutes } from "./routes/publicShares.js";
import { personalRoutes } from "./routes/personal.js";
import { driveRoutes } from "./routes/drives.js";
import { skillRoutes } from "./routes/skills.js";
import { toolServerRoutes } from "./routes/toolServers.js";
import { pluginControls, pluginRoutes } from "./routes/plugins.js";
import { connectorRoutes } from "./routes/connectors.js";
import { createExtensionsRuntime, defaultSwitches } from "./extensions/runtime.js";
import { extensionControls } from "./extensions/controls.js";
import { filesControls } from "./files/controls.js";
import { serveDelivery } from "./files/deliveries.js";
import { ObjectLinks, ObjectStore, objectsFolder } from "./files/objects.js";
import type { FilesRuntime } from "./files/runtime.js";
import { storageControls } from "./storage/controls.js";
import { StorageHost } from "./storage/server.js";
import { listenTls, tlsHostsFromEnv, type TlsListener } from "./tls/hosts.js";
import { defaultSeedFile, defaultSettingsFile, loadSettings, type Settings } from "./settings.js";
import { BillingRuntime, billingRoutes } from "./account/billing.js";
import { serveCheckoutPage } from "./account/checkoutPages.js";
import { billingControls } from "./account/controls.js";
import { connectionControls, connectionRoutes, ConnectionsRuntime, registerCalendarHandoffs } from "./account/connections.js";
import { feedbackControls, feedbackReviewRoutes, feedbackRoutes } from "./account/feedback.js";
import { profileRoutes, servePhoto } from "./account/profile.js";
import { tokenControls, tokenRoutes } from "./account/tokens.js";
import { contactMessages, contactRoutes } from "./site/contact.js";
import { SiteHost, siteHostControls } from "./site/host.js";
import { OUTSIDE_PATHS, OutsideScripts, outsideControls } from "./site/outside.js";
import { adminRoutes, staffControls } from "./staff/index.js";
import { statSync } from "node:fs";

export interface DevServiceOptions {
  /** Holds the database and the emulator's run folder; a temporary folder (removed on stop) when absent. */
  dataDir?: string;
  /** 0 picks a free port; the settings file gives the defaults. */
  port?: number;
  controlPort?: number;
  projectId?: string;
  allowedOrigins?: string[];
  /** The web client's origin, where sign-in links lead. */
  webAppOrigin?: string;
  tokenCacheMs?: number;
  settingsFile?: string;
  seedFile?: string;
  /** The storage host's name. */
  storageHost?: string;
  /**
   * Serve the storage host by its name over TLS on port 443 (inside netns.sh --host, which
   * makes the name and its certificate). Off, it is plain HTTP on loopback; only one
   * process of a namespace can hold the name's port.
   */
  storageTls?: boolean;
  /** Port of the plain-HTTP storage host outside such a namespace; 0 picks one. */
  storagePort?: number;
  /**
   * Serve the payment provider's checkout pages on its checkout host over TLS (inside
   * netns.sh --host, one process of a namespace at a time); off, they are on the API origin.
   */
  checkoutTls?: boolean;
  /** The checkout host's name; the settings' default is the provider's. */
  checkoutHost?: string;
  /** Port of the media room; 0 picks one. */
  mediaPort?: number;
  auth?: {
    /** An emulator already running for the same project, reused and left running on stop. */
    origin?: string;
    /** Port for an emulator started here; 0 picks a free one. */
    port?: number;
    startTimeoutMs?: number;
    /** How often the accounts of an emulator started here are saved when they changed. */
    saveIntervalMs?: number;
  };
  /**
   * Outside addresses the stand-in may reach although they are not public https hosts
   * (the tests' own tool servers). Empty by default; tests set it here or by control.
   */
  trustedOrigins?: string[];
  /** Port of the provider pages (sign-ins, the GitHub app, payments); 0 picks one. */
  providersPort?: number;
  /** Lines for the person running the stand-in: each mail it sends, and warnings. */
  log?: (line: string) => void;
  /**
   * Serve a built web client on the web app origin and on the public-site hosts that are
   * TLS hosts of this namespace, with the release manifests of the downloads page. Their
   * origins may call the API.
   */
  site?: { webDir: string; publicHosts: string[] };
}

export interface DevService {
  apiOrigin: string;
  controlOrigin: string;
  authEmulatorOrigin: string;
  projectId: string;
  /** The web key the client's sign-in configuration needs (the emulator takes any). */
  webApiKey: string;
  push: PushQueue;
  /** Mail the stand-in sent (sign-in links). */
  mail: MailOutbox;
  /** The public push server key that GET /push/config answers. */
  pushPublicKey: string;
  /** Where upload addresses point: "https://" + the storage host, or a loopback origin outside a namespace. */
  storageOrigin: string;
  /** The media room's address (ws://127.0.0.1:port), as join grants carry it. */
  mediaUrl: string;
  stop(): Promise<void>;
}

function listen(server: Server, port: number): Promise<string> {
  return new Promise((resolveListen, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      server.off("error", reject);
      const address = server.address();
      resolveListen(`http://127.0.0.1:${typeof address === "object" && address ? address.port : port}`);
    });
  });
}

function close(server: Server): Promise<void> {
  return new Promise((done) => {
    server.close(() => done());
    // Hung and kept-alive requests would hold close() open.
    server.closeAllConnections();
  });
}

class Store {
  db: Db;

  constructor(
    private readonly file: string,
    private readonly seed: Seed,
  ) {
    this.db = openDatabase(file);
  }

  /** Seeds a database that has nobody in it yet; always links the seed people to their sign-in. */
  prepare(uids: Map<string, string>): void {
    const empty = (this.db.prepare("SELECT COUNT(*) AS n FROM people").get() as { n: number }).n === 0;
    if (empty) {
      applySeed(this.db, this.seed);
      applyInviteSeed(this.db, (this.seed as Seed & { invites?: SeedInvite[] }).invites);
    }
    linkSeedAccounts(this.db, uids);
  }

  recreate(uids: Map<string, string>): void {
    this.db.close();
    removeDatabase(this.file);
    this.db = openDatabase(this.file);
    this.prepare(uids);
  }

  close(): void {
    this.db.close();
  }
}

export async function startDevService(options: DevServiceOptions = {}): Promise<DevService> {
  const siteOrigins = (options.site?.publicHosts ?? []).map((host) => "https://" + host);
  const baseOrigins = options.allowedOrigins ?? (siteOrigins.length > 0 ? loadSettings(options.settingsFile ?? defaultSettingsFile).allowedOrigins : undefined);
  const settings: Settings = loadSettings(options.settingsFile ?? defaultSettingsFile, {
    projectId: options.projectId,
    allowedOrigins: baseOrigins && [...new Set([...baseOrigins, ...siteOrigins])],
    webAppOrigin: options.webAppOrigin,
    tokenCacheMs: options.tokenCacheMs,
  });
  const seed = loadSeed(options.seedFile ?? defaultSeedFile);
  const temporary = options.dataDir === undefined;
  const dataDir = temporary ? mkdtempSync(join(tmpdir(), "vorpin-devservice-")) : resolve(options.dataDir!);
  mkdirSync(dataDir, { recursive: true });

  const cleanups: (() => Promise<void> | void)[] = [];
  const stopAll = async () => {
    for (const cleanup of cleanups.reverse()) await cleanup();
    if (temporary) rmSync(dataDir, { recursive: true, force: true });
  };

  try {
    const warn = options.log ?? ((line: string) => void process.stderr.write(line + "\n"));
    const sealer = new Sealer(join(dataDir, "keys", "seal.key"));
    let emulator: AuthEmulator | null = null;
    let accounts: EmulatorAccounts | null = null;
    let authOrigin = options.auth?.origin?.replace(/\/$/, "");
    let admin: AuthAdmin;
    if (authOrigin) {
      admin = new AuthAdmin(authOrigin, settings.projectId);
    } else {
      const runDir = join(dataDir, "emulator");
      emulator = await startAuthEmulator({
        runDir,
        projectId: settings.projectId,
        port: options.auth?.port ?? settings.authPort,
        startTimeoutMs: options.auth?.startTimeoutMs,
      });
      cleanups.push(() => emulator!.stop());
      authOrigin = emulator.origin;
      admin = new AuthAdmin(authOrigin, settings.projectId);
      // The emulator forgets its accounts when it stops; this one's are kept with the data.
      const kept = new EmulatorAccounts(admin, join(runDir, "accounts.sealed"), sealer, warn);
      await kept.restore();
      kept.keepSaving(options.auth?.saveIntervalMs ?? 2000);
      cleanups.push(() => kept.stop());
      accounts = kept;
    }

    const store = new Store(join(dataDir, "devservice.sqlite"), seed);
    cleanups.push(() => store.close());
    store.prepare(await seedAccounts(admin, seed));

    const db = () => store.db;
    const identity = new Identity(admin, db, settings.tokenCacheMs, () => void accounts?.save());
    const faults = new Faults();
    const log = new RequestLog(settings.requestLogLimit);
    const push = new PushQueue();
    const show = options.log;
    const mail = new MailOutbox(show && ((m) => show(`mail to ${m.to}: ${m.subject}${m.link ? ` ${m.link}` : ""}`)));
    const clock = new Clock();
    const pushKeys = loadPushKeys(settings.pushKeyFile ?? join(dataDir, "keys", "push-key.json"));
    // Links go to web pages only: the shell's private origin cannot be opened from a mail.
    const linkOrigins = new Set([settings.webAppOrigin, ...settings.allowedOrigins.filter((o) => /^https?:\/\//.test(o))]);
    const storage = new StorageHost(settings.allowedOrigins);
    const objects = new ObjectStore(objectsFolder(dataDir));
    storage.objects = objects;
    const storageHost = options.storageHost ?? settings.storageHost;
    const tlsHosts = tlsHostsFromEnv();
    let storageTls: TlsListener | null = null;
    if (options.storageTls) {
      if (!tlsHosts?.addresses.has(storageHost)) throw new Error(`${storageHost} is no TLS host here; run inside scripts/netns.sh --host ${storageHost}`);
      storageTls = await listenTls(tlsHosts, storageHost, storage.handle);
      cleanups.push(() => storageTls!.close());
      storage.origin = storageTls.origin;
    } else {
      const plain = createServer(storage.handle);
      storage.origin = await listen(plain, options.storagePort ?? settings.storagePort);
      cleanups.push(() => close(plain));
    }
    const hub = new RealtimeHub(db);
    const rooms = new MediaRooms({
      key: settings.mediaKey, secret: settings.mediaSecret,
      admits: (room) => !(db().prepare("SELECT ended_at FROM meetings WHERE id = ?").get(room) as { ended_at: string | null } | undefined)?.ended_at,
    });
    await rooms.listen(options.mediaPort ?? settings.mediaPort);
    cleanups.push(() => rooms.stop());
    const speech = new SpeechStandIn();
    const callLife = new CallLife(db, hub, rooms, clock);
    cleanups.push(() => callLife.reset());
    const recordings = new RecordingFiles(join(dataDir, "recordings"), () => clock.now());
    const chat = createChatRuntime(hub, db, () => clock.now());
    cleanups.push(() => chat.replies.stopAll(true));
    const tasks = createTaskRuntime(hub, db, () => clock.now());
    useFileLinks(store.db, chat.files);
    // An agent's change is undone by its id, whether it is in the change log or on a chat message.
    const chatActions = chatActionRoutes(chat);
    const undoOnMessage = chatActions.find((r) => r.method === "POST" && r.path === UNDO_PATH) as PersonRoute;
    let apiOriginValue = "";
    const files: FilesRuntime = {
      storage, objects, links: new ObjectLinks(objects, settings.storageBucket, () => clock.now()), bucket: settings.storageBucket,
      clock, sealer, chatLinks: chat.files, webAppOrigin: settings.webAppOrigin, apiOrigin: () => apiOriginValue, deliverySeconds: 600,
    };
    const extensions = createExtensionsRuntime({
      db, sealer, hub, now: () => clock.now(), trustedOrigins: options.trustedOrigins ?? [], allowedOrigins: settings.allowedOrigins, webAppOrigin: settings.webAppOrigin,
    });
    await extensions.pages.listen(options.providersPort ?? 0);
    cleanups.push(() => extensions.pages.stop());
    const billing = new BillingRuntime(db, hub, settings.webAppOrigin, new Set(settings.allowedOrigins), () => clock.now());
    const connections = new ConnectionsRuntime(settings.webAppOrigin, "00000000-0000-4000-8000-00000000c0de", () => extensions.switches);
    registerCalendarHandoffs(extensions.handoffs);
    const checkoutHost = options.checkoutHost ?? "checkout.paystack.com";
    if (options.checkoutTls) {
      if (!tlsHosts?.addresses.has(checkoutHost)) throw new Error(`${checkoutHost} is no TLS host here; run inside scripts/netns.sh --host ${checkoutHost}`);
      const pages = await listenTls(tlsHosts, checkoutHost, (req, res) => {
        if (!serveCheckoutPage(billing, req, res, new URL(req.url ?? "/", "https://" + checkoutHost))) res.writeHead(404).end();
      });
      cleanups.push(() => pages.close());
      billing.providerOrigin = pages.origin;
    }
    const boards = new BoardSockets({ db, identity, allowedOrigins: settings.allowedOrigins });
    const boardAgents = new BoardAgents(hub, boards);
    const meetings = meetingService({
      db, hub, clock, mail, sealer, webAppOrigin: settings.webAppOrigin, tasks, chat, rooms, speech,
      room: { key: settings.mediaKey, secret: settings.mediaSecret },
    });
    cleanups.push(() => meetings.stop());
    const router = new Router().add(
      ...meRoutes, ...accountRoutes, ...projectRoutes, ...spaceRoutes, ...spaceManageRoutes, ...taskRoutes(tasks), ...taskDetailRoutes(tasks, files), ...taskFileRoutes(tasks, files), ...taskHelpRoutes(tasks), ...taskViewRoutes, ...timeRoutes(tasks),
      ...taskImportRoutes(tasks), ...taskSettingsRoutes(tasks), ...deletionRequestRoutes(tasks),
      ...newWorkspaceRoutes, ...workspaceSettingsRoutes, ...overviewRoutes, ...agentRoutes(undoOnMessage.handler), ...aiKeyRoutes(sealer),
      ...teamRoutes({ mail, webAppOrigin: settings.webAppOrigin }),
      ...chatRoutes(chat), ...chatMessageRoutes(chat), ...chatActions.filter((r) => r !== undoOnMessage), ...pollRoutes(chat),
      ...chatManageRoutes, chatConversationsList, ...chatMergeRoutes, ...chatImportRoutes(chat), ...chatWatcherRoutes, ...notificationRoutes,
      ...peopleRoutes, ...reportRoutes, ...availabilityRoutes, ...meetings.routes,
      ...signInRoutes({ admin, mail, clock, sealer, linkOrigins, webAppOrigin: settings.webAppOrigin }),
      ...mobileRoutes({ admin, clock, sealer, webApiKey: settings.webApiKey }),
      ...desktopAuthRoutes({ admin, projectId: settings.projectId, webApiKey: settings.webApiKey, webAppOrigin: settings.webAppOrigin }),
      ...inviteRoutes({ clock }),
      ...pushRoutes(pushKeys, () => clock.now()),
      ...fileRoutes(files), ...folderRoutes(files), ...sharingRoutes(files), ...publicShareRoutes(files),
      ...personalRoutes(files), ...driveRoutes(),
      ...skillRoutes(extensions), ...toolServerRoutes(extensions), ...pluginRoutes(extensions), ...connectorRoutes(extensions),
      ...chatWritingRoutes(chat, storage),
      ...callRoutes(rooms, hub, speech, recordings),
      ...chatCallRoutes(rooms, hub, clock, callLife),
      ...boardRoutes(boards),
      ...boardCardRoutes(files, boardAgents),
      ...billingRoutes(billing), ...feedbackRoutes, ...feedbackReviewRoutes, ...profileRoutes({ admin, identity, apiOrigin: () => apiOriginValue }), ...tokenRoutes,
      ...connectionRoutes(connections),
      ...contactRoutes,
      ...adminRoutes({
        staff: new Set(seed.staff ?? []), sealer, mail, webAppOrigin: settings.webAppOrigin, providersOrigin: () => extensions.pages.origin,
        startedAt: new Date().toISOString(), appOrigins: new Set([settings.webAppOrigin, ...settings.allowedOrigins].filter((o) => /^https?:\/\//.test(o))), reviewerEmail: seed.staff_reviewer_email ?? "reviewer@vorpin.test",
        databaseBytes: () => { try { return statSync(join(dataDir, "devservice.sqlite")).size; } catch { return 0; } },
      }),
    );
    const outside = new OutsideScripts();
    let site: SiteHost | null = null;
    if (options.site) {
      site = new SiteHost({ webDir: options.site.webDir, webAppOrigin: settings.webAppOrigin, publicHosts: options.site.publicHosts, tlsHosts });
      await site.start();
      const started = site;
      cleanups.push(() => started.stop());
    }

    const api = createApiServer({
      db, identity, router, hub, faults, log,
      allowedOrigins: settings.allowedOrigins,
      maxBodyBytes: settings.maxBodyBytes,
      now: () => clock.now(),
      files: (req, res, url, allowed) =>
        serveCheckoutPage(billing, req, res, url) ||
        servePhoto(store.db, req, res, url) ||
        outside.serve(req, res, url) ||
        recordings.serve(req, res, url, allowed) ||
        serveDelivery(store.db, files, req, res, url, allowed) ||
        files.links.serve(req, res, url, allowed, (name) => describeObject(store.db, name)) ||
        chat.files.serve(store.db, req, res, url, allowed),
      filePaths: new RegExp(/^\/api\/v1\/file-delivery\//.source + "|" + OUTSIDE_PATHS.source),
      isGuest: meetings.isGuest,
    });
    const apiOrigin = await listen(api, options.port ?? settings.port);
    chat.files.origin = apiOrigin;
    files.links.origin = apiOrigin;
    apiOriginValue = apiOrigin;
    if (!billing.providerOrigin) billing.providerOrigin = apiOrigin;
    cleanups.push(() => close(api));
    const sockets = new RealtimeSockets({ db, identity, hub, push, allowedOrigins: settings.allowedOrigins });
    sockets.attach(api);
    // Upgraded sockets are no longer the HTTP server's to close.
    cleanups.push(() => sockets.stop());
    boards.attach(api);
    cleanups.push(() => boardAgents.stopAll());
    cleanups.push(() => boards.stop());

    const origins = { apiOrigin, controlOrigin: "", authEmulatorOrigin: authOrigin, projectId: settings.projectId };
    const control = createControlServer({
      db, faults, log, push, mail, clock,
      extra: { ...realtimeControls({ db, hub, sockets, clock }), ...workspaceControls(db, sealer), ...chatControlRoutes(db, chat), ...chatManageControls(db), ...taskControlRoutes(db, tasks),
        ...storageControls(storage, () => storageTls, settings.storageBucket),
        ...mediaControls(rooms, speech, callLife), ...meetings.controls,
        ...filesControls(db, files), ...boardControls(db, boards), ...pluginControls(db), ...extensionControls(extensions),
        ...billingControls(billing), ...feedbackControls(db, hub, () => clock.now()), ...tokenControls(db),
        ...connectionControls(db, connections, personId, () => clock.now()),
        ...outsideControls(outside), ...siteHostControls(() => site), ...staffControls(db),
        "GET /contact/messages": () => ({ messages: contactMessages(store.db) }) },
      reset: async () => {
        sockets.reset();
        boards.reset();
        boardAgents.stopAll();
        chat.replies.stopAll();
        chat.holds.clear();
        tasks.holds.clear();
        storage.reset();
        billing.reset();
        connections.reset();
        rooms.reset();
        callLife.reset();
        speech.queue.length = 0;
        meetings.reset();
        objects.clear();
        files.deliverySeconds = 600;
        storageTls?.stallHandshakes(false);
        outside.reset();
        site?.reset();
        const uids = await seedAccounts(admin, seed);
        store.recreate(uids);
        useFileLinks(store.db, chat.files);
        chat.files.throttle = 0;
        chat.files.cut();
        chat.previews.clear();
        identity.forget();
        faults.clear();
        log.clear();
        push.clear();
        mail.clear();
        clock.reset();
        Object.assign(extensions.switches, defaultSwitches());
        extensions.trusted.set(options.trustedOrigins ?? []);
        extensions.pages.reset();
      },
      health: () => ({ api_origin: origins.apiOrigin, auth_emulator_origin: authOrigin, project_id: settings.projectId, storage_origin: storage.origin, media_url: rooms.url, providers_origin: extensions.pages.origin }),
    });
    origins.controlOrigin = await listen(control, options.controlPort ?? settings.controlPort);
    cleanups.push(() => close(control));

    let stopping: Promise<void> | undefined;
    return { ...origins, webApiKey: settings.webApiKey, push, mail, pushPublicKey: pushKeys.publicKey, storageOrigin: storage.origin, mediaUrl: rooms.url, stop: () => (stopping ??= stopAll()) };
  } catch (e) {
    await stopAll();
    throw e;
  }
}

/** The file behind a stored object's name, for its download answer. */
function describeObject(db: Db, name: string): { mime: string; fileName: string } | null {
  const workspace = /^workspaces\/[0-9a-f-]{36}\/([0-9a-f-]{36})(\.thumb\.jpg)?$/.exec(name);
  if (workspace) {
    const a = db.prepare("SELECT name, mime FROM attachments WHERE id = ?").get(workspace[1]) as { name: string; mime: string } | undefined;
    return a ? (workspace[2] ? { mime: "image/jpeg", fileName: a.name + ".jpg" } : { mime: a.mime, fileName: a.name }) : null;
  }
  const personal = /^personal\/[0-9a-f-]{36}\/(transfers\/)?([0-9a-f-]{36})$/.exec(name);
  if (personal) {
    const row = personal[1]
      ? (db.prepare("SELECT name, mime FROM transfers WHERE id = ?").get(personal[2]) as { name: string; mime: string } | undefined)
      : (db.prepare("SELECT name, mime FROM personal_files WHERE id = ?").get(personal[2]) as { name: string; mime: string } | undefined);
    return row ? { mime: row.mime, fileName: row.name } : null;
  }
  return null;
}
