/*
 * Keeps at most one current OpenVPN session in a slot and runs each session on a detached thread
 * of its own. Start checks the profile, retires the earlier session, fills the slot and launches
 * the thread, which builds a client, runs it to its end and empties the slot again. The slot also
 * decides who may change the service's status: reports from a session no longer in it are dropped.
 * Stopping does not wait for the thread, so an old session may still be winding down beside its
 * successor. State used by both sides sits in a shared block that outlives the engine if a thread
 * does.
 */
#include "service/engines/openvpn_session.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <system_error>
#include <thread>

#include "native/openvpn_profile_check.h"
#include "service/runtime_log.h"

namespace corvane::service {
namespace {

// Declared early so that Shared can hold a pointer to a session, while the session's own
// definition needs Shared.
class OpenVpnWindowsSession;

}  // namespace

struct OpenVpnSessionEngine::Shared {
  OpenVpnSessionDependencies dependencies;
  OpenVpnServiceStatus status;
  std::mutex slotMutex;
  std::shared_ptr<OpenVpnWindowsSession> slot;
  // Session threads still running, so the engine's end can let them finish
  // before the process tears down what they use.
  std::mutex threadsMutex;
  std::condition_variable threadsChanged;
  // Guarded by threadsMutex. It stands in for join(), since the threads are detached.
  int liveThreads = 0;

  void ThreadStarted() {
    std::lock_guard lock(threadsMutex);
    ++liveThreads;
  }
  void ThreadEnded() {
    std::lock_guard lock(threadsMutex);
    --liveThreads;
    threadsChanged.notify_all();
  }
};

namespace {

// std::thread throws std::system_error when no thread can be created; callers get false instead
// and undo their preparations.
bool StartDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error &) {
    return false;
  }
}

std::unique_ptr<CorvaneWindowsOpenVpnClient> CreateOpenVpnClient(
    const std::string &profileId, const OpenVpnCallbacks &callbacks,
    OpenVpnClientEnvironment environment, std::function<bool()> stopWanted) {
  return std::make_unique<CorvaneWindowsOpenVpnClient>(profileId, callbacks, std::move(environment),
                                                       std::move(stopWanted));
}

// Ownership runs in a circle while the session is in the slot: Shared holds the session and the
// session holds Shared. Emptying the slot, at the end of Run or on a stop, breaks it.
class OpenVpnWindowsSession final : public std::enable_shared_from_this<OpenVpnWindowsSession> {
 public:
  OpenVpnWindowsSession(std::string profile, std::string profileId, OpenVpnCallbacks callbacks,
                        std::shared_ptr<OpenVpnSessionEngine::Shared> shared)
      : profile_(std::move(profile)),
        profileId_(std::move(profileId)),
        callbacks_(std::move(callbacks)),
        shared_(std::move(shared)) {}

  bool StartThread() {
    // Set before the launch, because a short run could otherwise store false first and then be
    // overwritten with true.
    running_.store(true);
    auto self = shared_from_this();
    // Counted before the launch too, so the engine's destructor cannot miss a thread that has not
    // begun yet; a failed launch takes the count back.
    shared_->ThreadStarted();
    const bool started = shared_->dependencies.startThread([self]() mutable {
      self->Run();
      // The thread gives up its reference to the session before it reports its end, so a waiting
      // destructor is not released while this thread still holds the session. The local copy keeps
      // Shared alive for that last call.
      const auto shared = self->shared_;
      self.reset();
      shared->ThreadEnded();
    });
    if (!started) {
      running_.store(false);
      shared_->ThreadEnded();
    }
    return started;
  }

  // Asks the session to end; the library call only posts the request.
  void RequestStop() {
    // The flag is set before the client is looked up. If no client is published yet, RunProfile
    // finds the flag before connecting; if one is there but not yet connecting, its callbacks find
    // it.
    stopRequested_.exchange(true);
    std::lock_guard lock(clientMutex_);
    // Called under clientMutex_, which Run needs to clear client_, so the client cannot be
    // destroyed during the call.
    if (client_ != nullptr) client_->stop();
  }

  void RequestReconnect() {
    if (stopRequested_.load()) return;
    std::lock_guard lock(clientMutex_);
    // The argument is the delay in seconds, so the reconnect is immediate.
    if (client_ != nullptr) client_->reconnect(0);
  }

  bool Running() const { return running_.load(); }

 private:
  void Run() {
    OpenVpnRunResult result;
    std::unique_ptr<CorvaneWindowsOpenVpnClient> client;
    try {
      const auto &dependencies = shared_->dependencies;
      // The stop check captures a bare this, which holds because the client is destroyed before
      // Run returns.
      client = CreateOpenVpnClient(profileId_, ClientCallbacks(),
                                   {dependencies.adapters, dependencies.core},
                                   [this] { return stopRequested_.load(); });
      {
        std::lock_guard lock(clientMutex_);
        client_ = client.get();
      }
      result = client->RunProfile(profile_);
    } catch (const std::exception &error) {
      result = MakeOpenVpnRunFailure("exception", error.what());
    } catch (...) {
      result = MakeOpenVpnRunFailure("exception", "Unknown OpenVPN native exception.");
    }
    {
      std::lock_guard lock(clientMutex_);
      // Withdrawn under the lock before the client is destroyed; from here on stop and reconnect
      // requests find nothing to call. This also covers a run that ended in an exception.
      client_ = nullptr;
    }
    client.reset();
    // Read once, so the log line and the status below agree even if a stop arrives in between.
    const bool stopped = stopRequested_.load();
    running_.store(false);

    // A failure without text falls back to its code: {true, "eval_config", ""} is reported with
    // the message "eval_config".
    if (result.message.empty()) result.message = stopped ? "OpenVPN disconnected." : result.code;
    // A requested stop counts as a normal end even when RunProfile returned a failure such as
    // "stopped".
    if (result.failed && !stopped) {
      callbacks_.log("error", result.message);
      ReportStatus("error", result.message);
    } else {
      callbacks_.log("info", "OpenVPN disconnected.");
      ReportStatus("disconnected", "");
    }
    std::lock_guard lock(shared_->slotMutex);
    // A successor may already be in the slot and must stay there. The thread's own reference keeps
    // this session alive past the reset.
    if (shared_->slot.get() == this) shared_->slot.reset();
  }

  // A session that was stopped or replaced still logs, but no longer speaks
  // for the service's status: its successor (or the stop) owns it now.
  void ReportStatus(const std::string &state, const std::string &message) {
    std::lock_guard lock(shared_->slotMutex);
    // The status callback runs with slotMutex held, so a stop cannot empty the slot between the
    // check and the update.
    if (shared_->slot.get() == this) callbacks_.status(state, profileId_, message);
  }

  OpenVpnCallbacks ClientCallbacks() {
    // Logging goes straight through, while status changes are routed through the slot check.
    return {callbacks_.log, [this](const std::string &state, const std::string &,
                                   const std::string &message) { ReportStatus(state, message); }};
  }

  const std::string profile_;
  const std::string profileId_;
  const OpenVpnCallbacks callbacks_;
  const std::shared_ptr<OpenVpnSessionEngine::Shared> shared_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::mutex clientMutex_;
  CorvaneWindowsOpenVpnClient *client_ = nullptr;
};

std::shared_ptr<OpenVpnWindowsSession> MakeOpenVpnWindowsSession(
    const std::string &profile, const std::string &profileId, OpenVpnCallbacks callbacks,
    std::shared_ptr<OpenVpnSessionEngine::Shared> shared) {
  return std::make_shared<OpenVpnWindowsSession>(profile, profileId, std::move(callbacks),
                                                 std::move(shared));
}

}  // namespace

void OpenVpnServiceStatus::Set(std::string state, std::string message) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
  message_ = std::move(message);
}

std::string OpenVpnServiceStatus::Describe() {
  std::lock_guard lock(mutex_);
  // An error with the message "OpenVPN config is empty." reads "error", a line feed, then that
  // text; other states leave the message out.
  if (state_ == "error" && !message_.empty()) return state_ + "\n" + message_;
  return state_;
}

// Missing adapters, core and thread starter get defaults. The environment has none and must be
// set, since the log callback dereferences it.
OpenVpnSessionEngine::OpenVpnSessionEngine(OpenVpnSessionDependencies dependencies)
    : shared_(std::make_shared<Shared>()) {
  if (!dependencies.adapters) {
    dependencies.adapters = native::CreateSystemNetworkAdapterClass(*dependencies.environment);
  }
  if (!dependencies.core) dependencies.core = std::make_shared<native::OpenVpnCoreContext>();
  if (!dependencies.startThread) dependencies.startThread = StartDetachedThread;
  shared_->dependencies = std::move(dependencies);
}

// A session still running ends with its owner. Its thread gets a moment to
// wind down: the engines go away only as the process ends, and a thread
// still logging then would outlive what it logs with.
OpenVpnSessionEngine::~OpenVpnSessionEngine() {
  StopOpenVpnSession();
  std::unique_lock lock(shared_->threadsMutex);
  // The wait releases threadsMutex so that ending threads can count down. After five seconds it
  // gives up; a remaining thread still holds Shared through its session.
  shared_->threadsChanged.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return shared_->liveThreads == 0; });
}

bool OpenVpnSessionEngine::Start(const std::string &profile, std::string &error) {
  if (profile.empty()) {
    error = "OpenVPN config is empty.";
    return false;
  }
  // If WireGuard cannot be stopped, Start returns before touching the running OpenVPN session or
  // the status.
  if (shared_->dependencies.stopWireGuard && !shared_->dependencies.stopWireGuard(error)) {
    return false;
  }
  // The old session leaves the slot before "connecting" is set; in the other order its last report
  // could overwrite the new state.
  StopOpenVpnSession();
  shared_->status.Set("connecting", "");

  // The callbacks hold Shared weakly, so they do not keep it alive by themselves and do nothing
  // once it is gone.
  std::weak_ptr<Shared> weak = shared_;
  OpenVpnCallbacks callbacks;
  callbacks.log = [weak](const std::string &level, const std::string &line) {
    if (auto shared = weak.lock()) {
      AppendRuntimeLog(kOpenVpnEngineFolder, level, line, *shared->dependencies.environment,
                       *shared->dependencies.core->clock);
    }
  };
  callbacks.status = [weak](const std::string &state, const std::string &,
                            const std::string &message) {
    if (auto shared = weak.lock()) shared->status.Set(state, message);
  };
  if (!StartOpenVpnSession(profile, kOpenVpnProfileId, std::move(callbacks), error)) {
    shared_->status.Set("error", error);
    return false;
  }
  return true;
}

bool OpenVpnSessionEngine::StartOpenVpnSession(const std::string &profile,
                                               const std::string &profileId,
                                               OpenVpnCallbacks callbacks, std::string &error) {
  if (profile.empty()) {
    error = "OpenVPN config is empty.";
    return false;
  }
  // Checked before the stop below, so a rejected profile leaves a session that is still in the
  // slot running.
  const native::OpenVpnProfileCheck check = native::EvaluateOpenVpnProfile(
      profile, *shared_->dependencies.adapters, shared_->dependencies.core);
  if (!check.passed) {
    error = check.summary;
    return false;
  }
  StopOpenVpnSession();
  auto session = MakeOpenVpnWindowsSession(profile, profileId, std::move(callbacks), shared_);
  {
    std::lock_guard lock(shared_->slotMutex);
    // The slot is filled before the thread starts. Otherwise early status reports would be
    // dropped, and a quick end would find no slot to clear and leave a finished session there.
    shared_->slot = session;
  }
  if (!session->StartThread()) {
    std::lock_guard lock(shared_->slotMutex);
    // Another call may have replaced the session meanwhile, so the slot is cleared only if it
    // still holds this one.
    if (shared_->slot == session) shared_->slot.reset();
    error = "OpenVPN session thread could not be started.";
    return false;
  }
  return true;
}

void OpenVpnSessionEngine::StopOpenVpnSession() {
  std::shared_ptr<OpenVpnWindowsSession> session;
  {
    std::lock_guard lock(shared_->slotMutex);
    session = std::move(shared_->slot);
    shared_->slot.reset();
  }
  // Done after slotMutex is released, so this path does not hold it while waiting for clientMutex_
  // or calling into the library, whose callbacks take slotMutex in ReportStatus.
  if (session) session->RequestStop();
}

void OpenVpnSessionEngine::Stop() {
  StopOpenVpnSession();
  // Set after the slot is emptied, so the stopped session can no longer replace it with a report
  // of its own.
  shared_->status.Set("disconnected", "");
}

std::string OpenVpnSessionEngine::DescribeStatus() {
  return shared_->status.Describe();
}

bool OpenVpnSessionEngine::IsSessionRunning() {
  std::lock_guard lock(shared_->slotMutex);
  // Both checks matter: a finished session has already cleared its running flag but stays in the
  // slot until Run's last step.
  return shared_->slot && shared_->slot->Running();
}

void OpenVpnSessionEngine::ReconnectSession() {
  std::shared_ptr<OpenVpnWindowsSession> session;
  {
    std::lock_guard lock(shared_->slotMutex);
    // Copied rather than moved, since the session stays current; the copy keeps it alive for the
    // call made outside the lock.
    session = shared_->slot;
  }
  if (session) session->RequestReconnect();
}

}  // namespace corvane::service
