/** Numbered schema steps; a step, once released, is never edited: add a new one. */
export interface Migration {
  version: number;
  name: string;
  sql: string;
}

export const migrations: Migration[] = [
  {
    version: 1,
    name: "people, workspaces, spaces, chats and tasks",
    sql: `
      CREATE TABLE people (
        id TEXT PRIMARY KEY,
        uid TEXT UNIQUE,
        seed_key TEXT UNIQUE,
        email TEXT NOT NULL,
        name TEXT NOT NULL,
        avatar_url TEXT,
        bubble_color TEXT,
        work_style TEXT,
        task_reminders INTEGER NOT NULL DEFAULT 1,
        tips_emails INTEGER NOT NULL DEFAULT 1,
        product_news INTEGER,
        time_zone TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE workspaces (
        id TEXT PRIMARY KEY,
        short_id TEXT NOT NULL UNIQUE,
        seed_key TEXT UNIQUE,
        name TEXT NOT NULL,
        color TEXT NOT NULL,
        visibility TEXT NOT NULL CHECK (visibility IN ('private', 'public')),
        plan TEXT NOT NULL CHECK (plan IN ('free', 'basic', 'pro')),
        read_only INTEGER NOT NULL DEFAULT 0,
        main_space_name TEXT,
        discoverable INTEGER NOT NULL DEFAULT 0,
        description TEXT NOT NULL DEFAULT '',
        team_limit INTEGER,
        task_settings TEXT NOT NULL DEFAULT '{}',
        chat_background TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE memberships (
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        role TEXT NOT NULL CHECK (role IN ('owner', 'co-owner', 'admin', 'member', 'viewer')),
        joined_at TEXT NOT NULL,
        PRIMARY KEY (workspace_id, person_id)
      );
      CREATE TABLE spaces (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        seed_key TEXT,
        name TEXT NOT NULL,
        color TEXT NOT NULL,
        purpose TEXT NOT NULL DEFAULT '',
        access_mode TEXT NOT NULL CHECK (access_mode IN ('project', 'restricted')),
        state TEXT NOT NULL DEFAULT 'active',
        owner_id TEXT REFERENCES people(id),
        created_by TEXT REFERENCES people(id),
        archived_at TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE space_grants (
        space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        role TEXT NOT NULL CHECK (role IN ('member', 'viewer', 'manager')),
        PRIMARY KEY (space_id, person_id)
      );
      CREATE TABLE conversations (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('project', 'space', 'group', 'direct')),
        name TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE conversation_members (
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        PRIMARY KEY (conversation_id, person_id)
      );
      CREATE TABLE read_positions (
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        last_read_seq INTEGER NOT NULL,
        PRIMARY KEY (conversation_id, person_id)
      );
      CREATE TABLE messages (
        id TEXT PRIMARY KEY,
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        seq INTEGER NOT NULL,
        author_id TEXT NOT NULL REFERENCES people(id),
        body TEXT NOT NULL,
        created_at TEXT NOT NULL,
        edited_at TEXT,
        deleted_at TEXT,
        UNIQUE (conversation_id, seq)
      );
      CREATE TABLE stages (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        position INTEGER NOT NULL,
        done INTEGER NOT NULL DEFAULT 0
      );
      CREATE TABLE tasks (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE SET NULL,
        number INTEGER NOT NULL,
        title TEXT NOT NULL,
        notes TEXT NOT NULL DEFAULT '',
        stage_id TEXT NOT NULL REFERENCES stages(id),
        assignee_id TEXT REFERENCES people(id),
        priority TEXT,
        due_at TEXT,
        archived_at TEXT,
        created_by TEXT REFERENCES people(id),
        created_at TEXT NOT NULL,
        UNIQUE (workspace_id, number)
      );
      CREATE TABLE seen_marks (
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        section TEXT NOT NULL,
        seen_at TEXT NOT NULL,
        PRIMARY KEY (workspace_id, person_id, section)
      );
      CREATE INDEX messages_by_conversation ON messages (conversation_id, seq);
      CREATE INDEX tasks_by_workspace ON tasks (workspace_id, space_id);
    `,
  },
  {
    version: 2,
    name: "sign-in relays, sign-up arrivals, sign-outs, sign-in trouble, push subscriptions",
    sql: `
      CREATE TABLE arrivals (
        person_id TEXT PRIMARY KEY REFERENCES people(id) ON DELETE CASCADE,
        source TEXT,
        medium TEXT,
        campaign TEXT,
        referrer TEXT,
        landing TEXT,
        recorded_at TEXT NOT NULL
      );
      CREATE TABLE sign_outs (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        at TEXT NOT NULL
      );
      CREATE TABLE sign_in_relays (
        nonce TEXT PRIMARY KEY,
        email TEXT NOT NULL,
        continue_url TEXT NOT NULL,
        oob_hash TEXT NOT NULL,
        created_at INTEGER NOT NULL,
        link_sealed TEXT,
        code_hash TEXT,
        handed_at INTEGER,
        expires_at INTEGER,
        wrong_tries INTEGER NOT NULL DEFAULT 0,
        taken_at INTEGER
      );
      CREATE INDEX sign_in_relays_by_email ON sign_in_relays (email, created_at);
      CREATE TABLE sign_in_trouble (
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        code TEXT NOT NULL,
        method TEXT NOT NULL,
        redirect INTEGER NOT NULL,
        adding INTEGER NOT NULL,
        browser TEXT NOT NULL,
        at TEXT NOT NULL
      );
      CREATE TABLE push_subscriptions (
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        endpoint TEXT NOT NULL,
        p256dh TEXT NOT NULL,
        auth TEXT NOT NULL,
        expiration_time INTEGER,
        created_at INTEGER NOT NULL,
        PRIMARY KEY (person_id, endpoint)
      );
      CREATE TABLE mobile_approvals (
        challenge TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        refresh_sealed TEXT NOT NULL,
        api_key TEXT NOT NULL,
        expires_at INTEGER NOT NULL,
        redeemed_at INTEGER
      );
    `,
  },
];
