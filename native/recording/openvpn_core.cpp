/*
 * Plays an OpenVPN client session from a list of steps, or hands it to the context's runtime when
 * there is one and no script is set. eval_config() has to come first, because connect() works from
 * the result it stored. connect() then walks the steps on its caller's thread and reports through
 * the client's callbacks. Meanwhile stop() and reconnect() leave requests under a shared mutex,
 * which the waits between steps pick up. Deadlines and waits are measured on the context's clock.
 */
#include "native/openvpn_core.h"

#include <algorithm>
#include <chrono>

namespace corvane::native {

OpenVpnCoreStep OpenVpnCoreStep::MakeEvent(std::string name, std::string info, bool error,
                                           bool fatal) {
  OpenVpnCoreStep step;
  step.kind = Kind::Event;
  step.event = {error, fatal, std::move(name), std::move(info)};
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeLog(std::string text) {
  OpenVpnCoreStep step;
  step.kind = Kind::Log;
  step.text = std::move(text);
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeAppControl(std::string protocol, std::string payload) {
  OpenVpnCoreStep step;
  step.kind = Kind::AppControl;
  // The text field is shared between kinds: the protocol here, the remote for a socket step, the
  // line for a log step. RunStep reads it by kind.
  step.text = std::move(protocol);
  step.payload = std::move(payload);
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeSocketProtect(std::string remote, bool ipv6) {
  OpenVpnCoreStep step;
  step.kind = Kind::SocketProtect;
  step.text = std::move(remote);
  step.ipv6 = ipv6;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeCertRequest() {
  OpenVpnCoreStep step;
  step.kind = Kind::CertRequest;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeSignRequest() {
  OpenVpnCoreStep step;
  step.kind = Kind::SignRequest;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeWait(std::uint64_t millis) {
  OpenVpnCoreStep step;
  step.kind = Kind::Wait;
  step.millis = millis;
  return step;
}

OpenVpnCoreStep OpenVpnCoreStep::MakeHold() {
  // The step keeps its default kind, so a change to that default changes what this returns.
  return OpenVpnCoreStep{};
}

OpenVpnCoreStep OpenVpnCoreStep::MakeEnd(bool error, std::string status, std::string message) {
  OpenVpnCoreStep step;
  step.kind = Kind::End;
  step.status = {error, std::move(status), std::move(message)};
  return step;
}

OpenVpnCoreScript MakeAcceptingServerScript(const ClientAPI::EvalConfig &evaluation) {
  using Step = OpenVpnCoreStep;
  const std::string endpoint = evaluation.remoteHost + ":" + evaluation.remotePort;
  std::vector<Step> steps = {
      Step::MakeEvent("RESOLVE", evaluation.remoteHost),
      Step::MakeSocketProtect(evaluation.remoteHost, false),
      Step::MakeLog("Contacting " + endpoint + " via " + evaluation.remoteProto),
      Step::MakeEvent("WAIT"),
      Step::MakeEvent("CONNECTING"),
  };
  // Without autologin the script ends in a fatal error before any configuration steps, and a
  // reconnect would run into the same end.
  if (!evaluation.autologin) {
    steps.push_back(Step::MakeEvent("NEED_CREDS", "", true, true));
    steps.push_back(Step::MakeEnd(true, "NEED_CREDS",
                                  "the profile needs a username and password and none were given"));
    return {steps, steps};
  }
  for (const char *name : {"GET_CONFIG", "ASSIGN_IP", "ADD_ROUTES"}) {
    steps.push_back(Step::MakeEvent(name));
  }
  steps.push_back(Step::MakeEvent("CONNECTED", endpoint + " (" + evaluation.remoteProto + ")"));
  // The CONNECTED step has cleared the connection deadline by now, so this hold lasts until a stop
  // or a reconnect.
  steps.push_back(Step::MakeHold());
  return {steps, steps};
}

TapNameGuidPairList::TapNameGuidPairList(TunWinType type, NetworkAdapterClass &adapters) {
  // Any type other than the first two selects the DCO component. The comparison is exact, and
  // matching adapters keep the order in which they were listed.
  const char *component = type == TunWinType::Wintun        ? kWintunComponentId
                          : type == TunWinType::TapWindows6 ? kTapWindows6ComponentId
                                                            : kOvpnDcoComponentId;
  for (auto &entry : adapters.ListEntries()) {
    if (entry.componentId == component) push_back({entry.name, entry.guid});
  }
}

}  // namespace corvane::native

namespace corvane::native::ClientAPI {
namespace {

// Moving the clock does not signal wake_, so this bounds how long such a move can go unnoticed.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

}  // namespace

OpenVPNClient::OpenVPNClient(std::shared_ptr<const OpenVpnCoreContext> context)
    : context_(context ? std::move(context) : std::make_shared<OpenVpnCoreContext>()) {}

OpenVPNClient::~OpenVPNClient() = default;

EvalConfig OpenVPNClientHelper::eval_config(const Config &config) {
  EvalConfig evaluation = ReadOpenVpnProfile(config);
  // A profile error takes precedence, so the runtime is asked only about profiles that could be
  // read.
  if (evaluation.error || !context_ || !context_->runtime) return evaluation;
  std::string refusal = context_->runtime->Refusal(config);
  if (refusal.empty()) return evaluation;
  // Starts from an empty evaluation, so nothing parsed from the refused profile reaches the
  // caller.
  EvalConfig refused;
  refused.error = true;
  refused.message = std::move(refusal);
  return refused;
}

EvalConfig OpenVPNClient::eval_config(const Config &config) {
  EvalConfig evaluation = OpenVPNClientHelper(context_).eval_config(config);
  // The profile is read before the lock is taken. Both values are then stored together, so
  // connect() gets a matching pair.
  std::lock_guard lock(mutex_);
  config_ = config;
  evaluation_ = evaluation;
  return evaluation;
}

void OpenVPNClient::stop() {
  std::lock_guard lock(mutex_);
  // A stop outside a connection is dropped, so it cannot end the next one.
  if (!attached_) return;
  // Forwarded with the mutex held, which keeps ConnectRuntime from destroying the session during
  // the call. The session's Stop() must therefore not call back into a method that locks this
  // mutex.
  if (session_ != nullptr) return session_->Stop();
  stopRequested_ = true;
  wake_.notify_all();
}

void OpenVPNClient::reconnect(int seconds) {
  std::lock_guard lock(mutex_);
  if (!attached_) return;
  if (session_ != nullptr) return session_->Reconnect(seconds);
  // A negative delay counts as zero. Three seconds asked for at tick 1000 come due at tick 4000,
  // and a later call replaces the earlier one.
  reconnectAt_ =
      context_->clock->TickMillis() + static_cast<std::uint64_t>(std::max(seconds, 0)) * 1000;
  wake_.notify_all();
}

// Waits until a request comes, the tick passes untilTick, or the connection
// deadline passes. Time is the context's clock, looked at between short
// waits, so a test clock moves the session only when the test moves it.
OpenVPNClient::Interrupt OpenVPNClient::WaitFor(std::optional<std::uint64_t> untilTick,
                                                std::optional<std::uint64_t> connectBy) {
  std::unique_lock lock(mutex_);
  for (;;) {
    const std::uint64_t now = context_->clock->TickMillis();
    // The order sets the priority: stop, then a due reconnect, then the timeout, and last the
    // awaited tick. Even a wait whose tick has passed therefore reports pending requests first.
    if (stopRequested_) return Interrupt::Stop;
    if (reconnectAt_ && now >= *reconnectAt_) {
      reconnectAt_.reset();
      return Interrupt::Reconnect;
    }
    if (connectBy && now >= *connectBy) return Interrupt::Timeout;
    if (untilTick && now >= *untilTick) return Interrupt::None;
    wake_.wait_for(lock, kPollInterval);
  }
}

// True means the step was carried out here; false leaves a wait or hold to the caller. It runs
// without the mutex, so a callback may call stop() or reconnect().
bool OpenVPNClient::RunStep(const OpenVpnCoreStep &step, std::optional<std::uint64_t> &connectBy,
                            Status &result, bool &ended) {
  using Kind = OpenVpnCoreStep::Kind;
  switch (step.kind) {
    case Kind::Event:
      if (step.event.name == "CONNECTED") connectBy.reset();
      event(step.event);
      return true;
    case Kind::Log:
      log(LogInfo{step.text});
      return true;
    case Kind::AppControl:
      acc_event(AppCustomControlMessageEvent{step.text, step.payload});
      return true;
    case Kind::SocketProtect:
      // No socket is opened for this step, so -1 is passed as the descriptor.
      socket_protect(-1, step.text, step.ipv6);
      return true;
    case Kind::CertRequest: {
      ExternalPKICertRequest request;
      external_pki_cert_request(request);
      // Only the error flag matters to the script: a failure ends the session, and any certificate
      // supplied is not used.
      if (request.error) {
        ended = true;
        result = {true, "EPKI_CERT_ERROR", request.errorText};
      }
      return true;
    }
    case Kind::SignRequest: {
      ExternalPKISignRequest request;
      external_pki_sign_request(request);
      if (request.error) {
        ended = true;
        result = {true, "EPKI_ERROR", request.errorText};
      }
      return true;
    }
    case Kind::End:
      ended = true;
      result = step.status;
      return true;
    case Kind::Wait:
    case Kind::Hold:
      return false;
  }
  return true;
}

Status OpenVPNClient::connect() {
  std::optional<EvalConfig> evaluation;
  Config config;
  {
    std::lock_guard lock(mutex_);
    evaluation = evaluation_;
    config = config_;
    if (evaluation && !evaluation->error) {
      // Attached under the same lock that copies the evaluation, so requests count from here on
      // and older ones are cleared. A failed evaluation does not attach.
      attached_ = true;
      stopRequested_ = false;
      reconnectAt_.reset();
    }
  }
  if (!evaluation) return {true, "", "connect called before eval_config"};
  if (evaluation->error) return {true, "", evaluation->message};
  if (!context_->script && context_->runtime) return ConnectRuntime(config, *evaluation);

  const OpenVpnCoreScript script =
      context_->script ? *context_->script : MakeAcceptingServerScript(*evaluation);
  Clock &clock = *context_->clock;
  // Computed anew for each attempt: a timeout of 12 at tick 1000 gives 13000, while zero or less
  // means no deadline.
  const auto deadline = [&]() -> std::optional<std::uint64_t> {
    if (config.connTimeout <= 0) return std::nullopt;
    return clock.TickMillis() + static_cast<std::uint64_t>(config.connTimeout) * 1000;
  };

  const std::vector<OpenVpnCoreStep> *steps = &script.connect;
  std::size_t next = 0;
  std::optional<std::uint64_t> connectBy = deadline();
  Status result;
  // Waits count from the moment the step before them was reported, so an
  // observer that saw that report and then moves the clock moves the wait.
  std::uint64_t anchor = clock.TickMillis();
  for (;;) {
    Interrupt interrupt = Interrupt::None;
    bool ended = false;
    if (next < steps->size()) {
      const OpenVpnCoreStep &step = (*steps)[next++];
      // Read before the callbacks run, so time they add counts toward the next wait. With a step
      // reported at 1000, a wait of 500 ends at 1500 even if the callback moved the clock to 1400.
      const std::uint64_t now = clock.TickMillis();
      if (RunStep(step, connectBy, result, ended)) {
        anchor = now;
        if (ended) break;
        // This tick has already been reached, so the call returns at once and serves only to
        // notice requests and the timeout.
        interrupt = WaitFor(now, connectBy);
      } else if (step.kind == OpenVpnCoreStep::Kind::Wait) {
        anchor += step.millis;
        interrupt = WaitFor(anchor, connectBy);
      } else {
        interrupt = WaitFor(std::nullopt, connectBy);
      }
    } else {
      interrupt = WaitFor(std::nullopt, connectBy);
    }

    if (interrupt == Interrupt::Stop) {
      event(Event{false, false, "DISCONNECTED", ""});
      result = {};
      break;
    }
    if (interrupt == Interrupt::Reconnect) {
      event(Event{false, false, "RECONNECTING", ""});
      steps = &script.reconnect;
      next = 0;
      connectBy = deadline();
    } else if (interrupt == Interrupt::Timeout) {
      event(Event{true, true, "CONNECTION_TIMEOUT", ""});
      if (!pause_on_connection_timeout()) {
        result = {true, "CONNECTION_TIMEOUT", "connection timeout"};
        break;
      }
      event(Event{false, false, "PAUSE", ""});
      connectBy.reset();
      steps = &script.connect;
      // Pointing past the last step parks the loop. With the deadline cleared as well, only a stop
      // or a reconnect leaves the pause.
      next = steps->size();
    }
  }
  std::lock_guard lock(mutex_);
  attached_ = false;
  stopRequested_ = false;
  reconnectAt_.reset();
  return result;
}

// The session's requests go to the runtime while it runs; however it ends,
// stop and reconnect do nothing again before the session goes.
Status OpenVPNClient::ConnectRuntime(const Config &config, const EvalConfig &evaluation) {
  std::unique_ptr<native::OpenVpnCoreSession> session;
  struct Detach {
    OpenVPNClient &client;
    ~Detach() {
      std::lock_guard lock(client.mutex_);
      client.session_ = nullptr;
      client.attached_ = false;
      client.stopRequested_ = false;
    }
  } detach{*this};
  session = context_->runtime->Open(config, evaluation, *this, *context_->clock);
  {
    std::lock_guard lock(mutex_);
    session_ = session.get();
    // A stop that arrived while Open was running found no session and only set the flag, so it is
    // passed on here.
    if (stopRequested_) session->Stop();
  }
  // Runs without the mutex; holding it would block stop() and reconnect() until the session had
  // ended.
  return session->Run();
}

}  // namespace corvane::native::ClientAPI
