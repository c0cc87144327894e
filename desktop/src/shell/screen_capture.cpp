/*
 * Runs each capture on a detached thread that the commands steer only through atomic flags in its
 * Session. A start passes from start_capture to begin, which inserts the session and launches run;
 * await_start then waits for run's single report over a one-shot channel. Later commands find the
 * session in the map under mu and set flags that run reads at its next pass. Run takes its own
 * session out of the map on both of its exits, so a slot stays occupied until the thread has let
 * go.
 */
#include "shell/screen_capture.h"

#include <system_error>
#include <thread>

#include "framework/core/uuid.h"
#include "shell/capture_sources.h"
#include "shell/shell_events.h"

namespace vorpin {

namespace {

using Clock = std::chrono::steady_clock;

// The page only asked for pictures when it did not ask for sound: the sound sentence
// would send it looking for the wrong cause.
std::string not_started(bool share_audio) {
  return share_audio ? "System sound did not start. Try sharing again."
                     : "Screen capture did not start. Try sharing again.";
}

CaptureEnv shell_env(App& app) {
  CaptureEnv env;
  env.find = [](const std::string& kind, uint32_t id) -> std::optional<FrameTaker> {
    auto target = Target::find(kind, id);
    if (!target) return std::nullopt;
    // std::function needs a copyable callable, so the target sits behind a shared_ptr and copies
    // of the taker share it.
    return FrameTaker([t = std::make_shared<Target>(std::move(*target))] { return Target::jpeg(*t); });
  };
  // The poster does not keep the runtime alive: after quitting, the event is dropped
  // and the application is never touched from a thread that outlived its loop.
  env.ended = [poster = app.runtime().ui(), app = &app](const std::string& id) {
    poster.post([app, id] { emit_shell_event(*app, "screen-capture-ended", Json(id)); });
  };
  return env;
}

}  // namespace

Result<Starting> Captures::begin(CaptureRequest request, CaptureEnv env) {
  if (request.kind != "screen" && request.kind != "window") return fail("Choose a screen or window");
  Starting starting;
  starting.id = uuid_hyphenated(uuid_v4());
  starting.session = std::make_shared<Session>(request.owner);
  starting.share_audio = request.share_audio;
  {
    // The count and the insert share one lock: with one session running, two simultaneous starts
    // cannot both take the second slot. The later one sees 2 >= 2 and fails.
    std::lock_guard lock(mu);
    if (sessions.size() >= kMaxSessions) return fail("Stop another screen capture before starting this one");
    sessions.emplace(starting.id, starting.session);
  }
  auto [sender, receiver] = oneshot<StartResult>();
  starting.started = std::move(receiver);
  try {
    std::thread(run, shared_from_this(), starting.session, starting.id, std::move(request), std::move(env),
                std::move(sender))
        .detach();
  } catch (const std::system_error&) {
    // No thread exists to remove the session, so its slot is given back here. The request may
    // already be moved from, hence the copy of share_audio in starting.
    remove(starting.id);
    return fail(not_started(starting.share_audio));
  }
  return starting;
}

Result<std::string> Captures::await_start(Starting& starting, std::chrono::milliseconds wait) {
  if (starting.started.wait(wait) == OneShotReceiver<StartResult>::Status::value) {
    if (auto result = starting.started.take(); result) {
      // The outer layer says whether a report was taken; the inner one is empty on success and
      // otherwise holds the error text.
      if (*result) return fail(**result);
      return starting.id;
    }
  }
  // Too late, or the thread ended without a word: it ends the session at its next pass
  // and removes it then, so it counts against the limit until that moment.
  starting.session->stop = true;
  return fail(not_started(starting.share_audio));
}

void Captures::run(std::shared_ptr<Captures> self, std::shared_ptr<Session> session, std::string id,
                   CaptureRequest request, CaptureEnv env, OneShotSender<StartResult> started) {
  if (request.share_audio) {
    if (auto error = start_audio(request.kind, request.source_id, session, std::move(request.audio))) {
      // Removed before the page hears of it, so a retry without sound is not refused by the limit.
      self->remove(id);
      std::move(started).send(std::move(error));
      return;
    }
  }
  // Reported before the source is looked up, so an id that matches nothing still starts and then
  // ends at once through env.ended.
  std::move(started).send(std::nullopt);

  if (auto frame = env.find(request.kind, request.source_id)) {
    auto last_frame = Clock::now();
    for (;;) {
      if (session->stop) break;
      // Checked on passes without a frame too, so a page that stops acknowledging loses its
      // session after 20 s at the default pacing.
      if (Clock::now() - last_frame > env.pacing.idle_limit) break;
      // One acknowledgement releases exactly one frame, however many arrived since.
      if (session->ready.exchange(false)) {
        auto jpeg = (*frame)();
        if (!jpeg || !request.frames->send(std::move(*jpeg))) break;
        last_frame = Clock::now();
      }
      // Also caps the rate: 83 ms a pass allows about 12 frames a second, however fast
      // acknowledgements arrive.
      std::this_thread::sleep_for(env.pacing.pass);
    }
  }

  session->stop = true;
  // Comes before the ended event, so a page that reacts by starting again finds the slot free.
  self->remove(id);
  if (env.ended) env.ended(id);
}

void Captures::remove(const std::string& id) {
  std::lock_guard lock(mu);
  sessions.erase(id);
}

// Takes no lock: the caller must hold mu, which is not recursive. An unknown id and another
// window's session both give null.
std::shared_ptr<Session> Captures::find_owned(const std::string& id, const std::string& caller) const {
  auto it = sessions.find(id);
  if (it == sessions.end() || it->second->owner != caller) return nullptr;
  return it->second;
}

void Captures::stop(const std::string& id, const std::string& caller) {
  std::lock_guard lock(mu);
  if (auto s = find_owned(id, caller)) s->stop = true;
}

void Captures::acknowledge(const std::string& id, const std::string& caller) {
  std::lock_guard lock(mu);
  if (auto s = find_owned(id, caller)) s->ready = true;
}

void Captures::acknowledge_audio(const std::string& id, const std::string& caller) {
  std::lock_guard lock(mu);
  auto s = find_owned(id, caller);
  if (!s) return;
  size_t credits = s->audio_credits.load();
  // A failed exchange reloads credits, so the cap is tested again before each retry. If two calls
  // both read 3, one stores 4 and the other reloads 4 and leaves; a plain increment could reach 5.
  while (credits < kMaxAudioCredits && !s->audio_credits.compare_exchange_weak(credits, credits + 1)) {
  }
}

void Captures::stop_window(const std::string& label) {
  std::lock_guard lock(mu);
  // Only flags are set, since erasing here would invalidate the iterator in use.
  for (auto& [id, session] : sessions)
    if (session->owner == label) session->stop = true;
}

size_t Captures::size() const {
  std::lock_guard lock(mu);
  return sessions.size();
}

std::optional<std::string> start_audio(const std::string&, uint32_t, std::shared_ptr<Session>, std::shared_ptr<Channel>) {
  return "System sound sharing is not available on this platform yet.";
}

void start_capture(App& app, const InvocationPtr& inv) {
  app.runtime().spawn([&app, inv](const CancelToken&) {
    CaptureRequest request;
    auto kind = inv->string_arg("kind");
    if (!kind) return inv->reject(kind.error());
    auto source = inv->u32_arg("sourceId");
    if (!source) return inv->reject(source.error());
    auto frames = inv->channel_arg("frames");
    if (!frames) return inv->reject(frames.error());
    auto audio = inv->channel_arg("audio");
    if (!audio) return inv->reject(audio.error());
    auto share_audio = inv->bool_arg("shareAudio");
    if (!share_audio) return inv->reject(share_audio.error());
    request.kind = std::move(*kind);
    request.source_id = *source;
    request.frames = std::move(*frames);
    request.audio = std::move(*audio);
    request.share_audio = *share_audio;
    request.owner = inv->label();

    CaptureEnv env = shell_env(app);
    // Read before env is moved into begin.
    const auto wait = env.pacing.start_wait;
    auto starting = app.state<Captures>().begin(std::move(request), std::move(env));
    if (!starting) return inv->reject(starting.error());
    // The wait can last up to start_wait, so it runs as a blocking job instead of holding up the
    // task that parsed the arguments.
    app.runtime().spawn_blocking([inv, wait, s = std::make_shared<Starting>(std::move(*starting))](const CancelToken&) {
      auto id = Captures::await_start(*s, wait);
      if (!id) return inv->reject(id.error());
      inv->resolve(*id);
    });
  });
}

namespace {

// Act is fixed at compile time, one instance per command. The call resolves with null even when
// the id is unknown or belongs to another window, because Act reports nothing back.
template <void (Captures::*Act)(const std::string&, const std::string&)>
void on_session(App& app, const InvocationPtr& inv) {
  auto id = inv->string_arg("id");
  if (!id) return inv->reject(id.error());
  (app.state<Captures>().*Act)(*id, inv->label());
  inv->resolve(nullptr);
}

}  // namespace

void stop_capture(App& app, const InvocationPtr& inv) { on_session<&Captures::stop>(app, inv); }
void acknowledge_capture(App& app, const InvocationPtr& inv) { on_session<&Captures::acknowledge>(app, inv); }
void acknowledge_capture_audio(App& app, const InvocationPtr& inv) { on_session<&Captures::acknowledge_audio>(app, inv); }

}  // namespace vorpin
