// Promise forms of the few IndexedDB steps the chat cache and the outbox need,
// and databases that give way when another page asks for a version change.

export function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
  });
}

export function transactionDone(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("IndexedDB transaction failed"));
    tx.onabort = () => reject(tx.error ?? new Error("IndexedDB transaction aborted"));
  });
}

/** Visits every value of a cursor request in order; `visit` may call cursor methods. */
export function eachCursor(
  request: IDBRequest<IDBCursorWithValue | null>,
  visit: (cursor: IDBCursorWithValue) => boolean | void,
): Promise<void> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor) return resolve();
      // `false` stops the walk early.
      if (visit(cursor) === false) return resolve();
      cursor.continue();
    };
    request.onerror = () => reject(request.error ?? new Error("IndexedDB cursor failed"));
  });
}

/** What an open reports when it fails; each defaults to a sentence naming the database. */
export interface OpenFailures {
  blocked?: string;
  failed?: string;
}

/**
 * One database opened on first use and again after a version change elsewhere
 * closed it. `upgrade` runs for a new database (or a new version).
 */
export class LazyDatabase {
  private opening: Promise<IDBDatabase> | null = null;

  constructor(
    private readonly factory: IDBFactory,
    private readonly name: string,
    private readonly version: number | undefined,
    private readonly upgrade: (db: IDBDatabase) => void,
    private readonly failures: OpenFailures = {},
  ) {}

  get(): Promise<IDBDatabase> {
    if (this.opening) return this.opening;
    const opening = new Promise<IDBDatabase>((resolve, reject) => {
      const request = this.version === undefined ? this.factory.open(this.name) : this.factory.open(this.name, this.version);
      request.onupgradeneeded = () => this.upgrade(request.result);
      request.onerror = () => reject(request.error ?? new Error(this.failures.failed ?? `${this.name} could not be opened`));
      let blocked = false;
      // Every operation fails while an older page keeps the earlier version open.
      request.onblocked = () => {
        blocked = true;
        reject(new Error(this.failures.blocked ?? `${this.name} is blocked by another page`));
      };
      request.onsuccess = () => {
        const db = request.result;
        // Opened only after the older page let go: the next operation opens afresh.
        if (blocked) return db.close();
        db.onversionchange = () => {
          db.close();
          if (this.opening === opening) this.opening = null;
        };
        resolve(db);
      };
    });
    this.opening = opening;
    // A failed open is tried again by the next operation.
    opening.catch(() => {
      if (this.opening === opening) this.opening = null;
    });
    return opening;
  }

  async close(): Promise<void> {
    const opening = this.opening;
    this.opening = null;
    if (!opening) return;
    try {
      (await opening).close();
    } catch {
      // Never opened: nothing to close.
    }
  }
}
