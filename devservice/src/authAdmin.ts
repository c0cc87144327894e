/** The emulator's account routes, called with its owner credential (accepted by the emulator only). */
export interface EmulatorUser {
  localId: string;
  email?: string;
  displayName?: string;
  emailVerified?: boolean;
  disabled?: boolean;
  /** Seconds; tokens issued before it were revoked. */
  validSince?: string;
  /** The sign-in providers linked to the account; rawId is the person's id at that provider. */
  providerUserInfo?: { providerId: string; rawId?: string }[];
}

/** An account as the emulator lists it, every field kept (password hash included), for saving and restoring. */
export type StoredAccount = Record<string, unknown> & { localId: string; validSince?: string };

export class AuthAdmin {
  constructor(
    readonly origin: string,
    readonly projectId: string,
  ) {}

  private async call<T>(route: string, body?: unknown): Promise<T> {
    const url = `${this.origin}/identitytoolkit.googleapis.com/v1/projects/${encodeURIComponent(this.projectId)}/${route}`;
    const answer = await fetch(url, {
      method: body === undefined ? "GET" : "POST",
      headers: { Authorization: "Bearer owner", ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(10_000),
    });
    const data = (await answer.json().catch(() => ({}))) as T & { error?: { message?: string } };
    if (!answer.ok) throw new AuthAdminError(data.error?.message ?? `status ${answer.status}`);
    return data;
  }

  async lookup(uid: string): Promise<EmulatorUser | null> {
    const data = await this.call<{ users?: EmulatorUser[] }>("accounts:lookup", { localId: [uid] });
    return pick(data.users?.[0]);
  }

  async lookupByEmail(email: string): Promise<EmulatorUser | null> {
    const data = await this.call<{ users?: EmulatorUser[] }>("accounts:lookup", { email: [email] });
    return pick(data.users?.[0]);
  }

  async createUser(user: { localId?: string; email: string; password: string; displayName: string }): Promise<string> {
    const data = await this.call<{ localId: string }>("accounts", { ...user, emailVerified: true });
    return data.localId;
  }

  async deleteUser(uid: string): Promise<void> {
    await this.call("accounts:delete", { localId: uid });
  }

  /** A new e-mail sign-in link for `email` that leads on to `continueUrl`; the emulator keeps its code. */
  async signInLink(email: string, continueUrl: string): Promise<{ oobCode: string; oobLink: string }> {
    const data = await this.call<{ oobCode?: string; oobLink?: string }>("accounts:sendOobCode", {
      requestType: "EMAIL_SIGNIN", email, continueUrl, returnOobLink: true,
    });
    if (!data.oobCode || !data.oobLink) throw new AuthAdminError("the emulator gave no sign-in link");
    return { oobCode: data.oobCode, oobLink: data.oobLink };
  }

  /** The uid a refresh token belongs to, or null when the sign-in service does not take it. */
  async refreshTokenUser(refreshToken: string, apiKey: string): Promise<string | null> {
    const answer = await fetch(`${this.origin}/securetoken.googleapis.com/v1/token?key=${encodeURIComponent(apiKey)}`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ grant_type: "refresh_token", refresh_token: refreshToken }).toString(),
      signal: AbortSignal.timeout(10_000),
    });
    if (!answer.ok) return null;
    const data = (await answer.json().catch(() => ({}))) as { user_id?: unknown; project_id?: unknown };
    return typeof data.user_id === "string" ? data.user_id : null;
  }

  async update(uid: string, change: { disableUser?: boolean; validSince?: string }): Promise<void> {
    await this.call("accounts:update", { localId: uid, ...change });
  }

  /** Every account of the project, with every field the emulator keeps. */
  async allAccounts(): Promise<StoredAccount[]> {
    const accounts: StoredAccount[] = [];
    let page: string | undefined;
    do {
      const query = new URLSearchParams({ maxResults: "1000", ...(page ? { nextPageToken: page } : {}) });
      const data = await this.call<{ users?: StoredAccount[]; nextPageToken?: string }>(`accounts:batchGet?${query}`);
      accounts.push(...(data.users ?? []));
      page = data.users?.length ? data.nextPageToken : undefined;
    } while (page);
    return accounts;
  }

  /** Creates `accounts` as they were listed; answers the ones the emulator refused, with its reason. */
  async restoreAccounts(accounts: StoredAccount[]): Promise<{ localId: string; message: string }[]> {
    const refused: { localId: string; message: string }[] = [];
    for (let i = 0; i < accounts.length; i += 1000) {
      const batch = accounts.slice(i, i + 1000);
      const data = await this.call<{ error?: { index: number; message: string }[] }>("accounts:batchCreate", { users: batch, allowOverwrite: true });
      for (const e of data.error ?? []) refused.push({ localId: batch[e.index]?.localId ?? "?", message: e.message });
    }
    return refused;
  }
}

export class AuthAdminError extends Error {}

// Only the fields this service reads: the emulator's answer also carries the password hash.
function pick(user: EmulatorUser | undefined): EmulatorUser | null {
  if (!user) return null;
  const { localId, email, displayName, emailVerified, disabled, validSince } = user;
  const providers = (user.providerUserInfo ?? []).map(({ providerId, rawId }) => ({ providerId, rawId }));
  return { localId, email, displayName, emailVerified, disabled, validSince, providerUserInfo: providers };
}
