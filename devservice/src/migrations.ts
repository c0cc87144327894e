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
  {
    version: 3,
    name: "workspace invites",
    sql: `
      -- No reference to the workspace: an invite outlives it, to say that it is gone.
      CREATE TABLE invites (
        token_hash TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL,
        invited_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        role TEXT NOT NULL CHECK (role IN ('admin', 'member', 'viewer')),
        created_at INTEGER NOT NULL,
        expires_at INTEGER NOT NULL,
        cancelled_at INTEGER,
        used_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        used_at INTEGER
      );
      CREATE INDEX invites_by_workspace ON invites (workspace_id);
    `,
  },
  {
    version: 4,
    name: "availability, join requests, reports, meetings and rings",
    sql: `
      CREATE TABLE availability (
        person_id TEXT PRIMARY KEY REFERENCES people(id) ON DELETE CASCADE,
        status TEXT NOT NULL CHECK (status IN ('available', 'away', 'out_of_office')),
        since TEXT NOT NULL,
        ends_at TEXT,
        in_call_until TEXT,
        auto INTEGER NOT NULL DEFAULT 0,
        last_active_at TEXT
      );
      CREATE TABLE join_requests (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        UNIQUE (workspace_id, person_id)
      );
      CREATE TABLE reports (
        id TEXT PRIMARY KEY,
        reporter_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        target_type TEXT NOT NULL CHECK (target_type IN ('project', 'message')),
        target_id TEXT NOT NULL,
        reason TEXT NOT NULL,
        note TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE meetings (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE,
        conversation_id TEXT REFERENCES conversations(id) ON DELETE SET NULL,
        title TEXT NOT NULL,
        voice INTEGER NOT NULL DEFAULT 0,
        created_by TEXT REFERENCES people(id),
        scheduled_for TEXT,
        duration_minutes INTEGER NOT NULL DEFAULT 60,
        started_at TEXT,
        ended_at TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE meeting_invitees (
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        PRIMARY KEY (meeting_id, person_id)
      );
      CREATE TABLE rings (
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        attempt_id TEXT NOT NULL,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        caller_id TEXT REFERENCES people(id),
        call_id TEXT NOT NULL,
        state TEXT NOT NULL CHECK (state IN ('sent', 'ringing', 'declined', 'cancelled')),
        expires_at INTEGER NOT NULL,
        updated_at TEXT NOT NULL,
        PRIMARY KEY (meeting_id, attempt_id, person_id)
      );
      CREATE INDEX meetings_by_workspace ON meetings (workspace_id, space_id);
    `,
  },
  {
    version: 5,
    name: "chat: message details, reactions, delivered positions, change cursors, agents",
    sql: `
      ALTER TABLE messages ADD COLUMN reply_to TEXT;
      ALTER TABLE messages ADD COLUMN attachments TEXT NOT NULL DEFAULT '[]';
      ALTER TABLE messages ADD COLUMN steps TEXT NOT NULL DEFAULT '[]';
      ALTER TABLE messages ADD COLUMN actions TEXT NOT NULL DEFAULT '[]';
      ALTER TABLE messages ADD COLUMN pinned_at TEXT;
      ALTER TABLE messages ADD COLUMN forwarded INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE messages ADD COLUMN change_seq INTEGER NOT NULL DEFAULT 0;
      CREATE INDEX messages_by_change ON messages (conversation_id, change_seq);
      CREATE TABLE chat_change_counters (
        conversation_id TEXT PRIMARY KEY REFERENCES conversations(id) ON DELETE CASCADE,
        change_seq INTEGER NOT NULL
      );
      CREATE TABLE message_reactions (
        message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        emoji TEXT NOT NULL,
        created_at TEXT NOT NULL,
        PRIMARY KEY (message_id, person_id)
      );
      CREATE TABLE delivered_positions (
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        last_seq INTEGER NOT NULL,
        PRIMARY KEY (conversation_id, person_id)
      );
      CREATE TABLE chat_sync_cursors (
        cursor TEXT PRIMARY KEY,
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        change_seq INTEGER NOT NULL,
        issued_at INTEGER NOT NULL
      );
      CREATE INDEX chat_sync_cursors_by_reader ON chat_sync_cursors (person_id, conversation_id, issued_at);
      CREATE TABLE chat_agents (
        person_id TEXT PRIMARY KEY REFERENCES people(id) ON DELETE CASCADE,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        face INTEGER NOT NULL DEFAULT 0,
        model TEXT
      );
    `,
  },
  {
    version: 6,
    name: "files: workspace attachments and their upload sessions",
    sql: `
      CREATE TABLE attachments (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE SET NULL,
        uploader_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        mime TEXT NOT NULL,
        bytes INTEGER NOT NULL,
        width INTEGER,
        height INTEGER,
        duration_ms INTEGER,
        thumb_bytes INTEGER,
        upload_id TEXT NOT NULL,
        thumb_upload_id TEXT,
        state TEXT NOT NULL CHECK (state IN ('uploading', 'ready')),
        folder TEXT,
        modified_at INTEGER,
        created_at TEXT NOT NULL,
        finished_at TEXT
      );
      CREATE INDEX attachments_by_workspace ON attachments (workspace_id, created_at);
    `,
  },
  {
    version: 7,
    name: "sign-in identities of people",
    sql: `
      CREATE TABLE sign_in_identities (
        provider TEXT NOT NULL,
        subject TEXT NOT NULL,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        PRIMARY KEY (provider, subject)
      );
    `,
  },
  {
    version: 8,
    name: "chat: files, polls, pins, forwards, position times",
    sql: `
      CREATE TABLE chat_files (
        id TEXT PRIMARY KEY,
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        uploader_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('photo', 'video', 'voice', 'document', 'file')),
        name TEXT NOT NULL,
        mime TEXT NOT NULL,
        bytes INTEGER NOT NULL,
        width INTEGER,
        height INTEGER,
        duration_ms INTEGER,
        peaks TEXT,
        content BLOB NOT NULL,
        thumb BLOB,
        created_at TEXT NOT NULL
      );
      ALTER TABLE messages ADD COLUMN poll_id TEXT;
      ALTER TABLE messages ADD COLUMN pinned_by TEXT;
      CREATE TABLE polls (
        id TEXT PRIMARY KEY,
        message_id TEXT NOT NULL UNIQUE REFERENCES messages(id) ON DELETE CASCADE,
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        creator_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        request TEXT NOT NULL,
        question TEXT NOT NULL,
        multiple INTEGER NOT NULL,
        max_choices INTEGER,
        anonymous INTEGER NOT NULL,
        results_visibility TEXT NOT NULL CHECK (results_visibility IN ('always', 'after_vote', 'after_close')),
        allow_change INTEGER NOT NULL,
        allow_add_options INTEGER NOT NULL,
        expires_at TEXT,
        closed_at TEXT,
        winner TEXT,
        created_at TEXT NOT NULL
      );
      CREATE TABLE poll_options (
        id TEXT PRIMARY KEY,
        poll_id TEXT NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        text TEXT NOT NULL
      );
      CREATE TABLE poll_votes (
        poll_id TEXT NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
        option_id TEXT NOT NULL REFERENCES poll_options(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        voted_at TEXT NOT NULL,
        PRIMARY KEY (poll_id, option_id, person_id)
      );
      CREATE TABLE chat_forwards (
        request_id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        source_id TEXT NOT NULL,
        destination_id TEXT NOT NULL,
        message_ids TEXT NOT NULL,
        created_ids TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE chat_position_marks (
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('read', 'delivered')),
        seq INTEGER NOT NULL,
        at TEXT NOT NULL
      );
      CREATE INDEX chat_position_marks_by_reader ON chat_position_marks (conversation_id, person_id, kind, seq);
    `,
  },
  {
    version: 9,
    name: "tasks: order, details, labels, custom fields, saved views and time entries",
    sql: `
      ALTER TABLE tasks ADD COLUMN position REAL NOT NULL DEFAULT 0;
      ALTER TABLE tasks ADD COLUMN ticket_key TEXT;
      ALTER TABLE tasks ADD COLUMN parent_id TEXT REFERENCES tasks(id) ON DELETE CASCADE;
      ALTER TABLE tasks ADD COLUMN depends_on TEXT NOT NULL DEFAULT '[]';
      ALTER TABLE tasks ADD COLUMN start_at TEXT;
      ALTER TABLE tasks ADD COLUMN completed_at TEXT;
      ALTER TABLE tasks ADD COLUMN estimate_minutes INTEGER;
      ALTER TABLE tasks ADD COLUMN milestone INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE tasks ADD COLUMN repeat TEXT;
      ALTER TABLE tasks ADD COLUMN labels TEXT NOT NULL DEFAULT '[]';
      ALTER TABLE tasks ADD COLUMN fields TEXT NOT NULL DEFAULT '{}';
      ALTER TABLE tasks ADD COLUMN subsystem TEXT;
      ALTER TABLE tasks ADD COLUMN updated_at TEXT;
      UPDATE tasks SET position = number, updated_at = created_at;
      UPDATE tasks SET completed_at = created_at WHERE stage_id IN (SELECT id FROM stages WHERE done = 1);
      CREATE INDEX tasks_by_stage ON tasks (stage_id, position);
      CREATE TABLE task_labels (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        color TEXT NOT NULL CHECK (color IN ('marmalade', 'mint', 'vor', 'blueberry', 'grey')),
        position INTEGER NOT NULL
      );
      CREATE TABLE task_fields (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        kind TEXT NOT NULL CHECK (kind IN ('text', 'number', 'date', 'choice', 'multi', 'person', 'checkbox')),
        options TEXT NOT NULL DEFAULT '[]',
        position INTEGER NOT NULL
      );
      CREATE TABLE saved_views (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        scope TEXT NOT NULL,
        name TEXT NOT NULL,
        params TEXT NOT NULL,
        visibility TEXT NOT NULL CHECK (visibility IN ('private', 'shared')),
        created_by TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL
      );
      CREATE INDEX saved_views_by_scope ON saved_views (workspace_id, scope);
      CREATE TABLE time_entries (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        task_id TEXT REFERENCES tasks(id) ON DELETE SET NULL,
        note TEXT NOT NULL DEFAULT '',
        started_at TEXT NOT NULL,
        stopped_at TEXT,
        reviewed INTEGER NOT NULL DEFAULT 0,
        source TEXT NOT NULL CHECK (source IN ('timer', 'manual')),
        created_at TEXT NOT NULL
      );
      CREATE INDEX time_entries_by_workspace ON time_entries (workspace_id, started_at);
      CREATE INDEX time_entries_by_person ON time_entries (person_id, stopped_at);
    `,
  },
  {
    version: 10,
    name: "workspaces: look and deletion, credits, Space details, invites by e-mail and group links, hand-over, AI keys and agents",
    sql: `
      ALTER TABLE workspaces ADD COLUMN initials TEXT;
      ALTER TABLE workspaces ADD COLUMN deleted_at INTEGER;
      ALTER TABLE workspaces ADD COLUMN vorpin_ai INTEGER NOT NULL DEFAULT 1;
      ALTER TABLE workspaces ADD COLUMN credits_used INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE workspaces ADD COLUMN topup_left INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE workspaces ADD COLUMN makes_used INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE people ADD COLUMN free_credits_used INTEGER NOT NULL DEFAULT 0;

      ALTER TABLE spaces ADD COLUMN brief TEXT NOT NULL DEFAULT '';
      ALTER TABLE spaces ADD COLUMN outcome TEXT NOT NULL DEFAULT '';
      ALTER TABLE spaces ADD COLUMN target_at TEXT;
      ALTER TABLE spaces ADD COLUMN task_prefix TEXT NOT NULL DEFAULT '';
      ALTER TABLE spaces ADD COLUMN chat_background TEXT;
      ALTER TABLE spaces ADD COLUMN delete_after TEXT;
      CREATE TABLE space_preferences (
        space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        favourite INTEGER NOT NULL DEFAULT 0,
        following INTEGER NOT NULL DEFAULT 0,
        notifications TEXT NOT NULL DEFAULT 'activity' CHECK (notifications IN ('mentions', 'activity', 'digest', 'muted')),
        PRIMARY KEY (space_id, person_id)
      );
      CREATE TABLE space_decisions (
        id TEXT PRIMARY KEY,
        space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        body TEXT NOT NULL DEFAULT '',
        state TEXT NOT NULL CHECK (state IN ('proposed', 'decided', 'superseded')),
        author_id TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
      );
      CREATE TABLE space_activity (
        seq INTEGER PRIMARY KEY AUTOINCREMENT,
        id TEXT NOT NULL UNIQUE,
        space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
        summary TEXT NOT NULL,
        actor_id TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
      CREATE INDEX space_activity_by_space ON space_activity (space_id, seq);
      CREATE TABLE space_agent_briefs (
        space_id TEXT NOT NULL REFERENCES spaces(id) ON DELETE CASCADE,
        agent_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        instructions TEXT NOT NULL,
        PRIMARY KEY (space_id, agent_id)
      );

      -- An invite is either for one person (by e-mail, or a link that works once) or a group link.
      ALTER TABLE invites ADD COLUMN id TEXT;
      ALTER TABLE invites ADD COLUMN email TEXT NOT NULL DEFAULT '';
      ALTER TABLE invites ADD COLUMN multi INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE invites ADD COLUMN uses INTEGER NOT NULL DEFAULT 0;
      UPDATE invites SET id = lower(hex(randomblob(16)));
      CREATE UNIQUE INDEX invites_by_id ON invites (id);
      CREATE TABLE handovers (
        workspace_id TEXT PRIMARY KEY REFERENCES workspaces(id) ON DELETE CASCADE,
        from_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        to_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL
      );

      CREATE TABLE ai_keys (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        provider TEXT NOT NULL CHECK (provider IN ('anthropic', 'openai', 'google', 'other')),
        key_sealed TEXT NOT NULL,
        last4 TEXT NOT NULL,
        base_url TEXT,
        created_at TEXT NOT NULL
      );
      ALTER TABLE chat_agents ADD COLUMN paused INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE chat_agents ADD COLUMN pause_reason TEXT;
      ALTER TABLE chat_agents ADD COLUMN rereading INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE chat_agents ADD COLUMN run_mode TEXT NOT NULL DEFAULT 'vorpin';
      ALTER TABLE chat_agents ADD COLUMN key_id TEXT REFERENCES ai_keys(id) ON DELETE SET NULL;
      ALTER TABLE chat_agents ADD COLUMN provider TEXT;
      ALTER TABLE chat_agents ADD COLUMN added_by TEXT REFERENCES people(id) ON DELETE SET NULL;
      ALTER TABLE chat_agents ADD COLUMN private_message_limit INTEGER NOT NULL DEFAULT 5;
      ALTER TABLE chat_agents ADD COLUMN spend_cap_cents INTEGER;
      ALTER TABLE chat_agents ADD COLUMN spend_month_cents INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE chat_agents ADD COLUMN credits_used_month INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE chat_agents ADD COLUMN created_at TEXT;
      -- A removed agent keeps its person row, so the messages it wrote keep their author.
      ALTER TABLE chat_agents ADD COLUMN removed_at TEXT;
      CREATE TABLE agent_activity (
        id TEXT PRIMARY KEY,
        agent_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        area TEXT NOT NULL CHECK (area IN ('tasks', 'board', 'files', 'chat', 'time')),
        summary TEXT NOT NULL,
        reason TEXT,
        created_at TEXT NOT NULL,
        undone_at TEXT,
        undone_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        -- What undoing leaves alone because a person changed it since; refused: nothing can be undone.
        undo_skipped TEXT,
        undo_refused INTEGER NOT NULL DEFAULT 0
      );
      CREATE INDEX agent_activity_by_agent ON agent_activity (agent_id, created_at);
    `,
  },
  {
    version: 11,
    name: "chat uploads, seen mentions, blocked people",
    sql: `
      ALTER TABLE chat_files ADD COLUMN ready INTEGER NOT NULL DEFAULT 1;
      CREATE TABLE chat_mentions_seen (
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        message_id TEXT NOT NULL REFERENCES messages(id) ON DELETE CASCADE,
        seen_at TEXT NOT NULL,
        PRIMARY KEY (person_id, message_id)
      );
      CREATE TABLE person_blocks (
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        blocked_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        at TEXT NOT NULL,
        PRIMARY KEY (person_id, blocked_id)
      );
    `,
  },
  {
    version: 12,
    name: "files: folders, item access, share links, deliveries, text versions, My Files, transfers, connected drives",
    sql: `
      ALTER TABLE attachments ADD COLUMN library INTEGER NOT NULL DEFAULT 1;
      ALTER TABLE attachments ADD COLUMN renamed_at TEXT;
      CREATE INDEX attachments_by_folder ON attachments (workspace_id, folder);
      CREATE TABLE folders (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE,
        parent_id TEXT REFERENCES folders(id) ON DELETE SET NULL,
        name TEXT NOT NULL,
        creator_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        modified_at TEXT NOT NULL
      );
      CREATE INDEX folders_by_workspace ON folders (workspace_id, parent_id);
      -- Chat files put into a folder of Files stay in their chat.
      CREATE TABLE chat_file_folders (
        file_id TEXT PRIMARY KEY REFERENCES chat_files(id) ON DELETE CASCADE,
        folder_id TEXT REFERENCES folders(id) ON DELETE SET NULL
      );
      CREATE TABLE item_access (
        kind TEXT NOT NULL CHECK (kind IN ('file', 'folder')),
        item_id TEXT NOT NULL,
        restricted INTEGER NOT NULL DEFAULT 0,
        revision INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (kind, item_id)
      );
      CREATE TABLE item_grants (
        kind TEXT NOT NULL,
        item_id TEXT NOT NULL,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        level TEXT NOT NULL CHECK (level IN ('view', 'edit')),
        PRIMARY KEY (kind, item_id, person_id)
      );
      CREATE TABLE item_recoveries (
        id TEXT PRIMARY KEY,
        kind TEXT NOT NULL,
        item_id TEXT NOT NULL,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        reason TEXT NOT NULL,
        at TEXT NOT NULL
      );
      CREATE TABLE share_links (
        id TEXT PRIMARY KEY,
        kind TEXT NOT NULL CHECK (kind IN ('file', 'folder')),
        resource_id TEXT NOT NULL,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        token_hash TEXT NOT NULL UNIQUE,
        token_sealed TEXT NOT NULL,
        created_by TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        expires_at TEXT NOT NULL,
        created_at TEXT NOT NULL,
        revoked_at TEXT
      );
      CREATE INDEX share_links_by_resource ON share_links (kind, resource_id);
      CREATE TABLE file_deliveries (
        id TEXT PRIMARY KEY,
        source TEXT NOT NULL CHECK (source IN ('workspace', 'personal', 'transfer')),
        file_id TEXT NOT NULL,
        person_id TEXT,
        link_id TEXT,
        cap_hash TEXT NOT NULL,
        transport TEXT NOT NULL CHECK (transport IN ('capability', 'cookie')),
        renewal_of TEXT,
        expires_at TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE file_versions (
        id TEXT PRIMARY KEY,
        file_id TEXT NOT NULL REFERENCES attachments(id) ON DELETE CASCADE,
        object TEXT NOT NULL,
        bytes INTEGER NOT NULL,
        replaced_at TEXT NOT NULL,
        replaced_by TEXT REFERENCES people(id) ON DELETE SET NULL
      );
      CREATE TABLE personal_files (
        id TEXT PRIMARY KEY,
        owner_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        mime TEXT NOT NULL,
        bytes INTEGER NOT NULL,
        object TEXT NOT NULL,
        upload_id TEXT,
        state TEXT NOT NULL CHECK (state IN ('uploading', 'ready')),
        created_at TEXT NOT NULL
      );
      CREATE INDEX personal_files_by_owner ON personal_files (owner_id, state, created_at);
      CREATE TABLE transfer_devices (
        id TEXT NOT NULL,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        platform TEXT NOT NULL,
        name TEXT NOT NULL,
        seen_at TEXT NOT NULL,
        PRIMARY KEY (person_id, id)
      );
      CREATE TABLE transfers (
        id TEXT PRIMARY KEY,
        sender_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        recipient_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        device_id TEXT,
        file_id TEXT NOT NULL,
        name TEXT NOT NULL,
        mime TEXT NOT NULL,
        bytes INTEGER NOT NULL,
        object TEXT NOT NULL,
        status TEXT NOT NULL,
        expires_at TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE INDEX transfers_by_recipient ON transfers (recipient_id, status);
      CREATE INDEX transfers_by_sender ON transfers (sender_id);
      CREATE TABLE drive_connectors (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('google_drive', 'microsoft_files')),
        enabled INTEGER NOT NULL DEFAULT 1,
        account TEXT,
        folder_name TEXT,
        needs_folder INTEGER NOT NULL DEFAULT 0,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
      -- Everything the drive's account can see; "shared" marks what the workspace uses.
      CREATE TABLE drive_items (
        connector_id TEXT NOT NULL REFERENCES drive_connectors(id) ON DELETE CASCADE,
        id TEXT NOT NULL,
        parent_id TEXT,
        name TEXT NOT NULL,
        kind TEXT NOT NULL CHECK (kind IN ('folder', 'file')),
        type TEXT NOT NULL,
        size INTEGER,
        added_at TEXT NOT NULL,
        modified_at TEXT NOT NULL,
        web_url TEXT NOT NULL,
        shared INTEGER NOT NULL DEFAULT 0,
        link_shared INTEGER NOT NULL DEFAULT 0,
        editable INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (connector_id, id)
      );
    `,
  },
  {
    version: 13,
    name: "boards and their shared documents",
    sql: `
      CREATE TABLE boards (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE SET NULL,
        seed_key TEXT UNIQUE,
        name TEXT NOT NULL,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
      );
      CREATE INDEX boards_by_workspace ON boards (workspace_id, updated_at);
      CREATE TABLE board_updates (
        board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
        seq INTEGER NOT NULL,
        data BLOB NOT NULL,
        PRIMARY KEY (board_id, seq)
      );
    `,
  },
  {
    version: 14,
    name: "meeting calls: transcripts and room recordings",
    sql: `
      ALTER TABLE meetings ADD COLUMN transcript INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE meetings ADD COLUMN record INTEGER NOT NULL DEFAULT 0;
      CREATE TABLE transcript_lines (
        id TEXT PRIMARY KEY,
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        body TEXT NOT NULL,
        capture_id TEXT,
        spoken_at TEXT NOT NULL,
        captured_at TEXT,
        seq INTEGER NOT NULL
      );
      CREATE INDEX transcript_by_meeting ON transcript_lines (meeting_id, seq);
      CREATE TABLE transcript_coverage (
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        reason TEXT NOT NULL,
        clip_id TEXT NOT NULL,
        at TEXT NOT NULL,
        PRIMARY KEY (meeting_id, person_id, reason, clip_id)
      );
      CREATE TABLE room_recordings (
        meeting_id TEXT PRIMARY KEY REFERENCES meetings(id) ON DELETE CASCADE,
        state TEXT NOT NULL,
        problem TEXT,
        updated_at TEXT NOT NULL
      );
      CREATE TABLE recording_segments (
        id TEXT PRIMARY KEY,
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        idx INTEGER NOT NULL,
        started_at TEXT NOT NULL,
        ended_at TEXT
      );
    `,
  },
  {
    version: 15,
    name: "chats: personal states, merges, call chats, member history, imports and watchers",
    sql: `
      ALTER TABLE conversations ADD COLUMN merged_into TEXT REFERENCES conversations(id) ON DELETE SET NULL;
      ALTER TABLE conversations ADD COLUMN is_call INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE conversation_members ADD COLUMN history TEXT NOT NULL DEFAULT 'all';
      ALTER TABLE conversation_members ADD COLUMN history_since TEXT;
      CREATE TABLE chat_personal_states (
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        state TEXT NOT NULL CHECK (state IN ('archived', 'deleted')),
        left_chat INTEGER NOT NULL DEFAULT 0,
        changed_at TEXT NOT NULL,
        PRIMARY KEY (conversation_id, person_id)
      );
      CREATE TABLE chat_imports (
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        source_name TEXT NOT NULL,
        source_id TEXT NOT NULL,
        message_id TEXT NOT NULL,
        PRIMARY KEY (conversation_id, source_name, source_id)
      );
      CREATE TABLE chat_watchers (
        id TEXT PRIMARY KEY,
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        agent_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        created_by TEXT NOT NULL REFERENCES people(id),
        name TEXT NOT NULL,
        condition TEXT NOT NULL,
        instructions TEXT NOT NULL,
        actions TEXT NOT NULL,
        enabled INTEGER NOT NULL DEFAULT 1,
        from_message_id TEXT,
        last_error TEXT,
        last_processed_at TEXT,
        processed INTEGER NOT NULL DEFAULT 0,
        pending INTEGER NOT NULL DEFAULT 0,
        failed INTEGER NOT NULL DEFAULT 0,
        created_at TEXT NOT NULL
      );
      CREATE TABLE notification_prefs (
        person_id TEXT PRIMARY KEY REFERENCES people(id) ON DELETE CASCADE,
        prefs TEXT NOT NULL
      );
    `,
  },
  {
    version: 16,
    name: "tasks: comments, followers, history and schedules",
    sql: `
      CREATE TABLE task_comments (
        id TEXT PRIMARY KEY,
        task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
        author_id TEXT REFERENCES people(id) ON DELETE SET NULL,
        client_id TEXT,
        body TEXT NOT NULL,
        created_at TEXT NOT NULL,
        UNIQUE (task_id, author_id, client_id)
      );
      CREATE INDEX task_comments_by_task ON task_comments (task_id, created_at);
      CREATE TABLE task_followers (
        task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        PRIMARY KEY (task_id, person_id)
      );
      CREATE TABLE task_activity (
        id TEXT PRIMARY KEY,
        task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
        kind TEXT NOT NULL,
        actor_id TEXT REFERENCES people(id) ON DELETE SET NULL,
        at TEXT NOT NULL,
        detail TEXT NOT NULL DEFAULT '{}'
      );
      CREATE INDEX task_activity_by_task ON task_activity (task_id, at, id);
      CREATE TABLE task_recurring (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        notes TEXT NOT NULL DEFAULT '',
        priority TEXT NOT NULL DEFAULT 'normal',
        assignee_id TEXT REFERENCES people(id) ON DELETE SET NULL,
        every TEXT NOT NULL CHECK (every IN ('day', 'week', 'month')),
        weekday INTEGER,
        day_of_month INTEGER,
        hour_utc INTEGER NOT NULL,
        active INTEGER NOT NULL DEFAULT 1,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
    `,
  },
  {
    version: 17,
    name: "tasks: files on tasks and comments, templates",
    sql: `
      CREATE TABLE task_files (
        task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
        attachment_id TEXT NOT NULL REFERENCES attachments(id) ON DELETE CASCADE,
        added_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        added_at TEXT NOT NULL,
        PRIMARY KEY (task_id, attachment_id)
      );
      CREATE TABLE task_comment_files (
        comment_id TEXT NOT NULL REFERENCES task_comments(id) ON DELETE CASCADE,
        attachment_id TEXT NOT NULL REFERENCES attachments(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        PRIMARY KEY (comment_id, attachment_id)
      );
      CREATE TABLE task_templates (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        space_id TEXT REFERENCES spaces(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        title TEXT NOT NULL,
        notes TEXT NOT NULL DEFAULT '',
        labels TEXT NOT NULL DEFAULT '[]',
        priority TEXT NOT NULL DEFAULT 'normal',
        estimate_minutes INTEGER,
        subtasks TEXT NOT NULL DEFAULT '[]',
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
    `,
  },
  {
    version: 18,
    name: "saved versions of boards",
    sql: `
      CREATE TABLE board_versions (
        id TEXT PRIMARY KEY,
        board_id TEXT NOT NULL REFERENCES boards(id) ON DELETE CASCADE,
        at TEXT NOT NULL,
        objects INTEGER NOT NULL,
        note TEXT,
        data TEXT NOT NULL
      );
      CREATE INDEX board_versions_by_board ON board_versions (board_id, at);
    `,
  },
  {
    version: 19,
    name: "tasks: automations and agents' deletion requests",
    sql: `
      CREATE TABLE task_automations (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        text TEXT NOT NULL,
        rule TEXT NOT NULL,
        enabled INTEGER NOT NULL DEFAULT 1,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE task_deletion_requests (
        id TEXT PRIMARY KEY,
        task_id TEXT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
        requester_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        reason TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
    `,
  },
  {
    version: 30,
    name: "calls from chats: the chat a call was started in, its call id and the callers' attempts",
    sql: `
      ALTER TABLE meetings ADD COLUMN called_from TEXT REFERENCES conversations(id) ON DELETE SET NULL;
      ALTER TABLE meetings ADD COLUMN call_id TEXT;
      CREATE INDEX meetings_by_call_chat ON meetings (called_from, ended_at);
      CREATE TABLE call_attempts (
        attempt_id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        conversation_id TEXT NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
        meeting_id TEXT REFERENCES meetings(id) ON DELETE CASCADE,
        state TEXT NOT NULL CHECK (state IN ('started', 'cancelled')),
        created_meeting INTEGER NOT NULL DEFAULT 0,
        expires_at INTEGER NOT NULL,
        updated_at TEXT NOT NULL
      );
    `,
  },
  {
    version: 35,
    name: "meetings: series, agenda, notes, attendance, guests and reminders",
    sql: `
      ALTER TABLE meetings ADD COLUMN agenda TEXT NOT NULL DEFAULT '';
      ALTER TABLE meetings ADD COLUMN series_id TEXT;
      ALTER TABLE meetings ADD COLUMN notes TEXT;
      ALTER TABLE meetings ADD COLUMN notes_state TEXT;
      ALTER TABLE meetings ADD COLUMN notes_problem TEXT;
      ALTER TABLE meetings ADD COLUMN actions TEXT NOT NULL DEFAULT '[]';
      ALTER TABLE meetings ADD COLUMN actions_done INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE meetings ADD COLUMN note_agent_id TEXT REFERENCES people(id) ON DELETE SET NULL;
      -- Meetings from before attendance was kept cannot say who never came.
      ALTER TABLE meetings ADD COLUMN join_history INTEGER NOT NULL DEFAULT 1;
      UPDATE meetings SET join_history = 0;
      CREATE INDEX meetings_by_series ON meetings (series_id);
      CREATE TABLE meeting_attendance (
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        first_joined_at TEXT NOT NULL,
        PRIMARY KEY (meeting_id, person_id)
      );
      CREATE TABLE meeting_guests (
        id TEXT PRIMARY KEY,
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        series_id TEXT,
        email TEXT,
        name TEXT,
        token_hash TEXT NOT NULL UNIQUE,
        token_sealed TEXT,
        open INTEGER NOT NULL DEFAULT 0,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL,
        joined_at TEXT,
        cancelled_at TEXT
      );
      CREATE INDEX meeting_guests_by_meeting ON meeting_guests (meeting_id);
      -- A guest in a call is a person without a sign-in, as agents are.
      CREATE TABLE guest_sessions (
        identity TEXT PRIMARY KEY,
        guest_id TEXT NOT NULL REFERENCES meeting_guests(id) ON DELETE CASCADE,
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        joined_at TEXT NOT NULL,
        left_at TEXT
      );
      CREATE TABLE meeting_reminders (
        meeting_id TEXT NOT NULL REFERENCES meetings(id) ON DELETE CASCADE,
        recipient TEXT NOT NULL,
        due_at TEXT NOT NULL,
        PRIMARY KEY (meeting_id, recipient)
      );
    `,
  },
  {
    version: 40,
    name: "skills and tools: skills, tool servers, plugins, connectors of every kind and provider hand-offs",
    sql: `
      CREATE TABLE skills (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        body TEXT NOT NULL,
        files TEXT NOT NULL DEFAULT '{}',
        enabled INTEGER NOT NULL DEFAULT 1,
        source TEXT NOT NULL CHECK (source IN ('paste', 'file', 'plugin', 'url')),
        plugin_id TEXT,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
      CREATE UNIQUE INDEX skills_by_name ON skills (workspace_id, name);
      CREATE TABLE tool_servers (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        url TEXT NOT NULL,
        enabled INTEGER NOT NULL DEFAULT 1,
        token_sealed TEXT,
        last4 TEXT,
        last_error TEXT,
        plugin_id TEXT,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE tool_server_tools (
        server_id TEXT NOT NULL REFERENCES tool_servers(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        description TEXT NOT NULL DEFAULT '',
        read_only INTEGER NOT NULL,
        enabled INTEGER NOT NULL,
        position INTEGER NOT NULL,
        PRIMARY KEY (server_id, name)
      );
      CREATE TABLE plugins (
        id TEXT PRIMARY KEY,
        slug TEXT NOT NULL UNIQUE,
        publisher_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        tagline TEXT NOT NULL DEFAULT '',
        description TEXT NOT NULL DEFAULT '',
        version TEXT NOT NULL,
        price_cents INTEGER NOT NULL,
        status TEXT NOT NULL DEFAULT 'pending',
        review_note TEXT,
        manifest TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL
      );
      CREATE TABLE plugin_installs (
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        plugin_id TEXT NOT NULL REFERENCES plugins(id) ON DELETE CASCADE,
        version TEXT NOT NULL,
        installed_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        installed_at TEXT NOT NULL,
        PRIMARY KEY (workspace_id, plugin_id)
      );
      CREATE TABLE plugin_purchases (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        plugin_id TEXT NOT NULL REFERENCES plugins(id) ON DELETE CASCADE,
        price_cents INTEGER NOT NULL,
        status TEXT NOT NULL CHECK (status IN ('open', 'paid')),
        bought_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL,
        paid_at TEXT
      );
      CREATE TABLE plugin_payouts (
        id TEXT PRIMARY KEY,
        publisher_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        cents INTEGER NOT NULL,
        paid_at TEXT NOT NULL
      );
      -- Every connector kind in one table; the drives' rows and their items move over.
      CREATE TABLE connectors (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('github', 'gitlab', 'figma', 'google_drive', 'microsoft_files', 'slack', 'discord')),
        enabled INTEGER NOT NULL DEFAULT 1,
        account TEXT,
        secret_sealed TEXT,
        last4 TEXT,
        base_url TEXT,
        installation_id TEXT,
        allow_writes INTEGER NOT NULL DEFAULT 0,
        last_error TEXT,
        signed_in_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        events TEXT,
        folder_name TEXT,
        folder_drive_id TEXT,
        folder_item_id TEXT,
        needs_folder INTEGER NOT NULL DEFAULT 0,
        created_by TEXT REFERENCES people(id) ON DELETE SET NULL,
        created_at TEXT NOT NULL
      );
      INSERT INTO connectors (id, workspace_id, kind, enabled, account, folder_name, needs_folder, created_by, created_at)
        SELECT id, workspace_id, kind, enabled, account, folder_name, needs_folder, created_by, created_at FROM drive_connectors;
      CREATE TABLE connector_drive_items (
        connector_id TEXT NOT NULL REFERENCES connectors(id) ON DELETE CASCADE,
        id TEXT NOT NULL,
        parent_id TEXT,
        name TEXT NOT NULL,
        kind TEXT NOT NULL CHECK (kind IN ('folder', 'file')),
        type TEXT NOT NULL,
        size INTEGER,
        added_at TEXT NOT NULL,
        modified_at TEXT NOT NULL,
        web_url TEXT NOT NULL,
        shared INTEGER NOT NULL DEFAULT 0,
        link_shared INTEGER NOT NULL DEFAULT 0,
        editable INTEGER NOT NULL DEFAULT 0,
        PRIMARY KEY (connector_id, id)
      );
      INSERT INTO connector_drive_items SELECT connector_id, id, parent_id, name, kind, type, size, added_at, modified_at, web_url, shared, link_shared, editable
        FROM drive_items;
      DROP TABLE drive_items;
      DROP TABLE drive_connectors;
      ALTER TABLE connector_drive_items RENAME TO drive_items;
      -- A sign-in or installation started at a provider's page; its state is bound to the person who started it.
      CREATE TABLE provider_handoffs (
        state TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        provider TEXT NOT NULL,
        purpose TEXT NOT NULL,
        data TEXT NOT NULL,
        code TEXT,
        result TEXT,
        created_at INTEGER NOT NULL,
        expires_at INTEGER NOT NULL,
        used_at INTEGER
      );
    `,
  },
  {
    version: 50,
    name: "billing: subscriptions, checkouts, business details and credit use",
    sql: `
      CREATE TABLE subscriptions (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        plan TEXT NOT NULL CHECK (plan IN ('basic', 'pro')),
        status TEXT NOT NULL,
        cancel_at_period_end INTEGER NOT NULL DEFAULT 0,
        current_period_end TEXT,
        drop_date TEXT,
        created_at TEXT NOT NULL
      );
      CREATE INDEX subscriptions_by_workspace ON subscriptions (workspace_id, created_at);
      CREATE TABLE checkout_sessions (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        purpose TEXT NOT NULL CHECK (purpose IN ('topup', 'subscribe', 'change', 'manage')),
        plan TEXT,
        credits INTEGER NOT NULL DEFAULT 0,
        amount_cents INTEGER NOT NULL,
        subscription_id TEXT,
        success_url TEXT NOT NULL,
        cancel_url TEXT NOT NULL,
        status TEXT NOT NULL CHECK (status IN ('open', 'paid', 'cancelled', 'credited', 'refused')),
        created_at TEXT NOT NULL,
        paid_at TEXT,
        credited_at TEXT
      );
      CREATE TABLE billing_details (
        workspace_id TEXT PRIMARY KEY REFERENCES workspaces(id) ON DELETE CASCADE,
        details TEXT NOT NULL
      );
      CREATE TABLE credit_usage (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        agent_id TEXT,
        kind TEXT NOT NULL CHECK (kind IN ('thinking', 'making', 'pictures', 'transcripts')),
        what TEXT,
        model TEXT,
        credits_milli INTEGER NOT NULL,
        own_key_cents INTEGER,
        at TEXT NOT NULL
      );
      CREATE INDEX credit_usage_by_workspace ON credit_usage (workspace_id, at);
      CREATE TABLE subscription_conversions (
        subscription_id TEXT PRIMARY KEY,
        transaction_id TEXT NOT NULL
      );
      ALTER TABLE workspaces ADD COLUMN enterprise TEXT;
    `,
  },
  {
    version: 51,
    name: "feedback reports, their images and replies",
    sql: `
      CREATE TABLE feedback (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        reference TEXT NOT NULL UNIQUE,
        kind TEXT NOT NULL CHECK (kind IN ('problem', 'idea', 'help')),
        description TEXT NOT NULL,
        screen_capture TEXT,
        screen TEXT,
        client_version TEXT,
        request_id TEXT,
        diagnostics TEXT,
        body_hash TEXT NOT NULL,
        created_at TEXT NOT NULL,
        updated_at TEXT NOT NULL,
        resolved_at TEXT,
        resolution_note TEXT,
        resolution_read_at TEXT
      );
      CREATE INDEX feedback_by_person ON feedback (person_id, updated_at);
      CREATE TABLE feedback_images (
        feedback_id TEXT NOT NULL REFERENCES feedback(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        mime TEXT NOT NULL,
        bytes BLOB NOT NULL,
        PRIMARY KEY (feedback_id, position)
      );
      CREATE TABLE feedback_replies (
        id TEXT PRIMARY KEY,
        feedback_id TEXT NOT NULL REFERENCES feedback(id) ON DELETE CASCADE,
        author_id TEXT REFERENCES people(id) ON DELETE SET NULL,
        author_name TEXT NOT NULL,
        from_staff INTEGER NOT NULL,
        body TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
    `,
  },
  {
    version: 52,
    name: "profile photos and closed accounts",
    sql: `
      CREATE TABLE profile_photos (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        bytes BLOB NOT NULL,
        created_at TEXT NOT NULL
      );
      ALTER TABLE people ADD COLUMN closed_at TEXT;
    `,
  },
  {
    version: 53,
    name: "personal API tokens, outside apps and their consent",
    sql: `
      CREATE TABLE api_tokens (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        fingerprint TEXT NOT NULL UNIQUE,
        last4 TEXT NOT NULL,
        can_change INTEGER NOT NULL,
        project_id TEXT REFERENCES workspaces(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        last_used_at TEXT,
        expires_at TEXT
      );
      CREATE TABLE oauth_clients (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        redirect_uris TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE oauth_codes (
        fingerprint TEXT PRIMARY KEY,
        client_id TEXT NOT NULL REFERENCES oauth_clients(id) ON DELETE CASCADE,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        redirect_uri TEXT NOT NULL,
        challenge TEXT NOT NULL,
        can_change INTEGER NOT NULL,
        project_id TEXT,
        resource TEXT,
        expires_at INTEGER NOT NULL,
        used_at INTEGER
      );
      CREATE TABLE connected_apps (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        client_id TEXT NOT NULL REFERENCES oauth_clients(id) ON DELETE CASCADE,
        fingerprint TEXT NOT NULL UNIQUE,
        can_change INTEGER NOT NULL,
        project_id TEXT REFERENCES workspaces(id) ON DELETE CASCADE,
        created_at TEXT NOT NULL,
        last_used_at TEXT
      );
    `,
  },
  {
    version: 54,
    name: "calendar and messaging connections",
    sql: `
      CREATE TABLE connections (
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        kind TEXT NOT NULL CHECK (kind IN ('google_calendar', 'outlook_calendar', 'telegram', 'whatsapp')),
        account TEXT NOT NULL,
        verified_at TEXT,
        last_error TEXT,
        created_at TEXT NOT NULL,
        PRIMARY KEY (person_id, kind)
      );
      CREATE TABLE connection_starts (
        id TEXT PRIMARY KEY,
        person_id TEXT NOT NULL REFERENCES people(id) ON DELETE CASCADE,
        kind TEXT NOT NULL,
        state TEXT NOT NULL UNIQUE,
        phone TEXT,
        code TEXT,
        return_origin TEXT,
        tries INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        expires_at INTEGER NOT NULL
      );
    `,
  },
  {
    version: 60,
    name: "contact messages from the public site",
    sql: `
      CREATE TABLE contact_messages (
        id TEXT PRIMARY KEY,
        request_id TEXT NOT NULL UNIQUE,
        name TEXT NOT NULL,
        email TEXT NOT NULL,
        topic TEXT NOT NULL,
        message TEXT NOT NULL,
        website TEXT NOT NULL,
        -- Filled honeypot: kept for the record, never delivered.
        spam INTEGER NOT NULL,
        captcha_token_hash TEXT NOT NULL,
        received_at TEXT NOT NULL
      );
      CREATE INDEX contact_messages_by_email ON contact_messages (email, received_at);
      -- Bot-check tokens are good for one message.
      CREATE TABLE contact_captcha_tokens (
        token_hash TEXT PRIMARY KEY,
        used_at TEXT NOT NULL
      );
    `,
  },
  {
    version: 70,
    name: "staff: suspensions, the staff log, gifts, report handling, the AI catalogue and outside apps",
    sql: `
      ALTER TABLE people ADD COLUMN suspended_at TEXT;
      ALTER TABLE people ADD COLUMN suspended_reason TEXT;
      ALTER TABLE people ADD COLUMN closed_reason TEXT;
      ALTER TABLE people ADD COLUMN modified_at TEXT;
      ALTER TABLE people ADD COLUMN reviewer_pro INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE workspaces ADD COLUMN suspended_at TEXT;
      ALTER TABLE workspaces ADD COLUMN suspended_reason TEXT;
      ALTER TABLE workspaces ADD COLUMN modified_at TEXT;
      ALTER TABLE reports ADD COLUMN status TEXT NOT NULL DEFAULT 'open';
      ALTER TABLE reports ADD COLUMN handled_at TEXT;
      ALTER TABLE reports ADD COLUMN resolution TEXT;
      -- Token counts and the feature of each model call; rows from before stay at 0 and none.
      ALTER TABLE credit_usage ADD COLUMN tokens_in INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE credit_usage ADD COLUMN tokens_out INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE credit_usage ADD COLUMN tokens_cached INTEGER NOT NULL DEFAULT 0;
      ALTER TABLE credit_usage ADD COLUMN feature TEXT;
      ALTER TABLE credit_usage ADD COLUMN cost_micro INTEGER;
      -- Entries are written once and never changed.
      CREATE TABLE staff_log (
        id TEXT PRIMARY KEY,
        staff_id TEXT NOT NULL,
        staff_name TEXT NOT NULL,
        action TEXT NOT NULL,
        note TEXT,
        project_short_id TEXT,
        target_type TEXT,
        target_id TEXT,
        created_at TEXT NOT NULL
      );
      CREATE INDEX staff_log_by_time ON staff_log (created_at);
      CREATE TABLE staff_gifts (
        id TEXT PRIMARY KEY,
        workspace_id TEXT NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
        credits INTEGER NOT NULL,
        staff_id TEXT NOT NULL,
        created_at TEXT NOT NULL
      );
      CREATE TABLE account_removals (
        person_id TEXT PRIMARY KEY,
        mode TEXT NOT NULL CHECK (mode IN ('remove', 'reset')),
        started_at TEXT NOT NULL,
        completed_at TEXT,
        needs_retry INTEGER NOT NULL DEFAULT 0
      );
      CREATE TABLE ai_providers (
        id TEXT PRIMARY KEY,
        name TEXT NOT NULL,
        kind TEXT NOT NULL CHECK (kind IN ('anthropic', 'openai', 'google', 'other')),
        base_url TEXT,
        enabled INTEGER NOT NULL,
        key_sealed TEXT,
        last_four TEXT,
        created_at TEXT NOT NULL,
        modified_at TEXT NOT NULL
      );
      CREATE TABLE ai_models (
        provider TEXT NOT NULL REFERENCES ai_providers(id) ON DELETE CASCADE,
        id TEXT NOT NULL,
        name TEXT NOT NULL,
        tier TEXT NOT NULL CHECK (tier IN ('low', 'mid', 'premium')),
        price_in REAL NOT NULL,
        price_out REAL NOT NULL,
        price_cached REAL,
        enabled INTEGER NOT NULL,
        created_at TEXT NOT NULL,
        modified_at TEXT NOT NULL,
        PRIMARY KEY (provider, id)
      );
      CREATE TABLE ai_default (
        one INTEGER PRIMARY KEY CHECK (one = 1),
        provider TEXT NOT NULL,
        model TEXT NOT NULL
      );
      INSERT INTO ai_providers (id, name, kind, base_url, enabled, created_at, modified_at) VALUES
        ('anthropic', 'Anthropic', 'anthropic', NULL, 1, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z'),
        ('openai', 'OpenAI', 'openai', NULL, 1, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z'),
        ('google', 'Google', 'google', NULL, 0, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z');
      INSERT INTO ai_models (provider, id, name, tier, price_in, price_out, price_cached, enabled, created_at, modified_at) VALUES
        ('anthropic', 'claude-haiku', 'Haiku', 'low', 1, 5, 0.1, 1, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z'),
        ('anthropic', 'claude-sonnet', 'Sonnet', 'mid', 3, 15, 0.3, 1, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z'),
        ('openai', 'gpt-mini', 'GPT mini', 'low', 0.4, 1.6, NULL, 0, '2026-01-05T09:00:00.000Z', '2026-01-05T09:00:00.000Z');
      -- Non-secret fields in clear; secrets sealed, with their last characters for display.
      CREATE TABLE outside_apps (
        name TEXT PRIMARY KEY CHECK (name IN ('google', 'microsoft', 'telegram', 'whatsapp')),
        fields TEXT NOT NULL,
        secrets TEXT NOT NULL,
        created_at TEXT NOT NULL,
        modified_at TEXT NOT NULL
      );
      CREATE TABLE github_app (
        one INTEGER PRIMARY KEY CHECK (one = 1),
        slug TEXT,
        state TEXT NOT NULL,
        created_at TEXT,
        modified_at TEXT
      );
    `,
  },
];
