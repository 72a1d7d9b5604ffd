/*
 * Runs a VPN session as a child openvpn process and turns what it says on its management socket
 * and output pipe into client events, log lines and a final status. Run writes the prepared
 * profile, starts the child and then loops in Step on the calling thread until the child has
 * ended. Stop and Reconnect only leave a request under the mutex and set the wake event; the next
 * Step takes it, so the rest of the session's state needs no lock. The program waits in a hold
 * before each connection attempt until Timers releases it, which is how time-outs, pauses and
 * delays are kept.
 */
#include "native/posix/openvpn_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "native/child_process.h"
#include "native/event.h"
#include "native/posix/openvpn_management.h"
#include "native/posix/openvpn_program_profile.h"
#include "native/posix/unique_fd.h"
#include "native/posix/unix_socket.h"
#include "native/temporary_folder.h"

namespace corvane::native {
namespace {

using ClientAPI::Event;
using ClientAPI::LogInfo;
using ClientAPI::Status;
using Kind = OpenVpnManagementLine::Kind;

// Short enough that a test clock moved by hand is noticed at once.
constexpr int kPollMillis = 20;
// A line longer than this is taken as it stands rather than held for ever.
constexpr std::size_t kLongestLine = 64 * 1024;

bool Contains(const std::string &text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// Reads whole lines from a non-blocking descriptor; false once it is closed.
bool ReadLines(int fd, std::string &buffer, const std::function<void(std::string)> &line) {
  char chunk[4096];
  bool open = true;
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    // End of file and real errors close the descriptor for the caller; EAGAIN only means that
    // nothing more is waiting now.
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) open = false;
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  // The added newline makes the loop below hand over a line that has grown too long without
  // ending; what still comes of it is then a line of its own.
  if (buffer.find('\n') == std::string::npos && buffer.size() > kLongestLine) buffer += '\n';
  std::size_t end;
  while ((end = buffer.find('\n')) != std::string::npos) {
    std::string text = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line(std::move(text));
  }
  return open;
}

// One session is one run of the program: ended_, stopping_ and failure_ are never set back, so a
// second Run on the same object would not work.
class ProgramSession final : public OpenVpnCoreSession {
 public:
  ProgramSession(const OpenVpnProgramOptions &options, const ClientAPI::Config &config,
                 ClientAPI::OpenVPNClient &client, Clock &clock)
      : options_(options),
        profile_(PrepareOpenVpnProgramProfile(config.content)),
        connTimeoutMillis_(
            config.connTimeout > 0 ? static_cast<std::uint64_t>(config.connTimeout) * 1000 : 0),
        client_(client),
        clock_(clock) {}

  // Ends a child that Run left behind, for instance when a client callback threw; after a normal
  // Run nothing is left to end.
  ~ProgramSession() override { EndProgram(); }

  void Stop() override {
    // The request and the event change under one lock, here and in TakeRequests, so a wake is
    // never cleared while its request is still untaken.
    std::lock_guard lock(requestsMutex_);
    stopWanted_ = true;
    wake_.Set();
  }

  void Reconnect(int seconds) override {
    std::lock_guard lock(requestsMutex_);
    // A newer request replaces one that was not yet taken, and a negative delay counts as none.
    reconnectDelay_ = static_cast<std::uint64_t>(seconds > 0 ? seconds : 0) * 1000;
    wake_.Set();
  }

  Status Run() override {
    // A refused profile ends the session before any file, socket or process exists.
    if (!profile_.error.empty()) return {true, "eval_config", profile_.error};
    for (const auto &note : profile_.notes) client_.log(LogInfo{note});
    // A stop that came before connect ran is carried out here, before the
    // program is ever started.
    client_.log(LogInfo{"Starting " + options_.program});
    TakeRequests();
    if (stopping_) return {};
    std::string error;
    if (!StartProgram(error)) {
      // Takes down whatever StartProgram had made before the step that failed.
      EndProgram();
      return {true, "PROCESS_START", error};
    }
    // The time-out runs from here, so it includes the program's start and its first hold.
    Arm();
    while (!ended_) Step();
    EndProgram();
    // Sent for every end of a started program, after the fatal event if there was one.
    client_.event(Event{false, false, "DISCONNECTED", ""});
    return Outcome();
  }

 private:
  // Makes the folder, the profile, the listening socket and the output pipe, in that order, before
  // the child starts: the program connects to the socket as a client, so it has to be listening by
  // then. On failure the caller cleans up with EndProgram.
  bool StartProgram(std::string &error) {
    try {
      folder_ = std::make_unique<TemporaryFolder>("corvane-openvpn");
    } catch (const std::exception &failure) {
      error = failure.what();
      return false;
    }
    const std::string profilePath = folder_->Child("profile.ovpn");
    const std::string socketPath = folder_->Child("management.sock");
    // O_EXCL and O_NOFOLLOW make the open fail if anything already stands at this path, and the
    // mode keeps other users out from the first byte on, as the text may hold a private key.
    UniqueFd file(
        ::open(profilePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const std::string &text = profile_.text;
    if (!file ||
        ::write(file.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      error = "Unable to write the OpenVPN profile: " + FormatWindowsError(LastErrorCode());
      return false;
    }
    file.Reset();

    sockaddr_un address{};
    socklen_t length = 0;
    // Non-blocking, so Accept can try in every step without stopping the loop.
    listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener_ || !detail::MakeSocketAddress(socketPath, address, length) ||
        ::bind(listener_.Get(), reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener_.Get(), 1) != 0) {
      error =
          "Unable to open the OpenVPN management socket: " + FormatWindowsError(LastErrorCode());
      return false;
    }

    int output[2];
    if (::pipe2(output, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = "Unable to start OpenVPN: " + FormatWindowsError(LastErrorCode());
      return false;
    }
    output_.Reset(output[0]);
    // This copy of the write end closes when the function returns. If the parent kept it, the read
    // end would not report the end of the output after the program has gone.
    UniqueFd writer(output[1]);
    // The service's own settings come after the profile, so they win. A
    // pushed verbosity would pass the profile's cap, and pull filters apply
    // in order, so the service's comes first.
    std::vector<std::string> arguments = {options_.program,
                                          "--pull-filter",
                                          "ignore",
                                          "verb",
                                          "--config",
                                          profilePath,
                                          "--suppress-timestamps",
                                          "--script-security",
                                          "1",
                                          "--management",
                                          socketPath,
                                          "unix",
                                          "--management-client",
                                          "--management-hold",
                                          "--management-query-passwords",
                                          "--auth-retry",
                                          "none",
                                          "--dev-type",
                                          "tun",
                                          "--dev",
                                          kOpenVpnDeviceName};
    // With no file named, the program asks for the username and password over the management
    // interface, where Password answers. The profile's own directive was left out of the text, so
    // this is the only one.
    if (profile_.needsCredentials) arguments.push_back("--auth-user-pass");
    ErrorCode code = 0;
    auto started = StartChildProcess({arguments, folder_->Path(), writer.Get()}, code);
    if (!started) {
      error = "Unable to start " + options_.program + ": " + FormatWindowsError(code);
      return false;
    }
    child_ = std::move(*started);
    return true;
  }

  // The program, its socket and its files go, whatever state they are in.
  void EndProgram() {
    management_.Reset();
    listener_.Reset();
    // A wait of 0 only asks whether the program has ended. It gets the grace time after SIGTERM
    // and the same again after the kill, so with the default of 5000 this takes ten seconds at
    // most.
    if (child_.process && !child_.process->WaitForExit(0)) {
      ::kill(child_.process->Pid(), SIGTERM);
      if (!child_.process->WaitForExit(options_.stopGraceMillis)) {
        child_.process->Terminate(0xC0000000u | SIGKILL);
        child_.process->WaitForExit(options_.stopGraceMillis);
      }
    }
    child_.job.reset();
    child_.process.reset();
    output_.Reset();
    // The folder goes after the process, which may use the files in it until it has ended.
    folder_.reset();
  }

  // Starts a fresh connection time-out: a connTimeout of 30 gives a moment 30000 ms from now.
  // Without a configured time-out there is no such moment and Timers skips the check.
  void Arm() {
    connectBy_ = connTimeoutMillis_ > 0 ? std::optional(clock_.TickMillis() + connTimeoutMillis_)
                                        : std::nullopt;
  }

  void TakeRequests() {
    bool stop = false;
    std::optional<std::uint64_t> delay;
    {
      std::lock_guard lock(requestsMutex_);
      wake_.Reset();
      stop = std::exchange(stopWanted_, false);
      delay = std::exchange(reconnectDelay_, std::nullopt);
    }
    // Carried out after the lock is given back, as Send can wait up to a second and Stop must not
    // wait with it. When both requests came, the stop wins, since BeginStop sets stopping_.
    if (stop) BeginStop(std::nullopt);
    if (delay && !stopping_) RestartAfter(*delay);
  }

  // Drops the transport and connects again once the delay has passed.
  void RestartAfter(std::uint64_t delay) {
    Arm();
    paused_ = false;
    releaseDelay_ = delay;
    // A held program is already waiting, so only its release is moved. Otherwise SIGUSR1 makes it
    // restart, and the delay is kept for the hold it then reports: with 3000, a hold at time t is
    // released at t + 3000.
    if (held_) {
      releaseAt_ = clock_.TickMillis() + delay;
      releaseDelay_.reset();
    } else {
      Send("signal SIGUSR1");
    }
  }

  // Asks the program to end; the session ends once it has. The first reason
  // given is the one the session ends with.
  void BeginStop(std::optional<Status> failure) {
    // Has to come before stopping_ is set: a failure that shows up after a stop was asked for does
    // not turn that stop into an error.
    if (failure && !failure_ && !stopping_) failure_ = std::move(failure);
    if (stopping_) return;
    stopping_ = true;
    // Real time rather than clock_, because a real process is being waited for and a clock moved
    // by hand says nothing about it.
    stopDeadline_ =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.stopGraceMillis);
    // Before the program has connected there is no one to take a command, so the signal goes to
    // the process itself.
    if (management_) {
      Send("signal SIGTERM");
    } else if (child_.process && !child_.process->WaitForExit(0)) {
      ::kill(child_.process->Pid(), SIGTERM);
    }
  }

  void Fail(const std::string &name, const std::string &info, const std::string &message) {
    // The client gets one fatal event at most from here; consequences of the first failure, such
    // as further error lines, are passed over.
    if (failure_ || stopping_) return;
    client_.event(Event{true, true, name, info});
    BeginStop(Status{true, name, message});
  }

  // A program that stops reading gets a moment, not the session's thread:
  // the stop deadline ends it either way.
  void Send(const std::string &command) {
    if (!management_) return;
    const std::string line = command + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    std::size_t sent = 0;
    while (sent < line.size()) {
      // Without MSG_NOSIGNAL, writing to a connection the program has closed would raise SIGPIPE,
      // which by default ends the whole service.
      const ssize_t wrote =
          ::send(management_.Get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote < 0 && errno == EAGAIN && std::chrono::steady_clock::now() < deadline) {
        pollfd out{management_.Get(), POLLOUT, 0};
        ::poll(&out, 1, kPollMillis);
        continue;
      }
      // Nothing is reported to the caller; if the connection is gone, the next ReadLines finds
      // that out and Step drops it.
      if (wrote <= 0) return;
      sent += static_cast<std::size_t>(wrote);
    }
  }

  // One round of the loop: requests, timers, a wait of at most kPollMillis, then whatever has
  // arrived. The short wait is what lets the timers and the child's exit be noticed, as neither
  // wakes the poll.
  void Step() {
    TakeRequests();
    Timers();
    std::vector<pollfd> fds = {{static_cast<int>(wake_.WaitHandle()), POLLIN, 0}};
    if (output_) fds.push_back({output_.Get(), POLLIN, 0});
    if (management_) {
      fds.push_back({management_.Get(), POLLIN, 0});
    } else if (listener_) {
      fds.push_back({listener_.Get(), POLLIN, 0});
    }
    ::poll(fds.data(), fds.size(), kPollMillis);
    // What poll reported is not looked at: the descriptors are non-blocking, so reading one with
    // nothing waiting returns at once.
    if (output_ && !ReadLines(output_.Get(), outputBuffer_,
                              [this](std::string line) { OutputLine(std::move(line)); })) {
      // A closed descriptor has to leave the set, or poll would return for it immediately in every
      // round and the loop would spin.
      output_.Reset();
    }
    if (!management_ && listener_) Accept();
    if (management_ && !ReadLines(management_.Get(), managementBuffer_,
                                  [this](std::string line) { ManagementLine(line); })) {
      management_.Reset();
    }
    // The end of the process ends the loop, not the end of a pipe or socket, since the exit code
    // is known only now.
    if (child_.process->WaitForExit(0)) {
      // What the program said last is still in the pipes.
      if (output_)
        ReadLines(output_.Get(), outputBuffer_,
                  [this](std::string line) { OutputLine(std::move(line)); });
      if (management_) {
        ReadLines(management_.Get(), managementBuffer_,
                  [this](std::string line) { ManagementLine(line); });
      }
      exitCode_ = child_.process->GetExitCode();
      ended_ = true;
    } else if (stopping_ && std::chrono::steady_clock::now() >= stopDeadline_) {
      // The loop goes on after the kill; a later round sees the exit, reads the last lines and
      // sets ended_.
      child_.process->Terminate(0xC0000000u | SIGKILL);
    }
  }

  void Timers() {
    if (stopping_) return;
    const std::uint64_t now = clock_.TickMillis();
    if (connectBy_ && now >= *connectBy_) {
      // Cleared first, so one time-out is reported once until Arm sets the next.
      connectBy_.reset();
      client_.event(Event{true, true, "CONNECTION_TIMEOUT", ""});
      if (!client_.pause_on_connection_timeout()) {
        BeginStop(Status{true, "CONNECTION_TIMEOUT", "connection timeout"});
        return;
      }
      client_.event(Event{false, false, "PAUSE", ""});
      // Instead of ending, the session waits: SIGUSR1 drops the transport, the program comes to
      // its next hold, and paused_ keeps that hold from being released until Reconnect lifts it.
      paused_ = true;
      releaseAt_.reset();
      if (!held_) Send("signal SIGUSR1");
    }
    if (held_ && !paused_ && releaseAt_ && now >= *releaseAt_) {
      held_ = false;
      releaseAt_.reset();
      Send("hold release");
    }
  }

  // Only the program itself may speak on the socket.
  void Accept() {
    UniqueFd peer(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer) return;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED names the process that connected, as the kernel recorded it. A stranger's
    // connection is closed by peer, and the listener stays open for the program.
    if (::getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        static_cast<ProcessId>(credentials.pid) != child_.process->Pid()) {
      return;
    }
    management_ = std::move(peer);
    listener_.Reset();
    // Asks for state changes and log lines as they happen; without these two commands State and
    // LogLine would have nothing to work on.
    Send("state on");
    Send("log on");
  }

  // The program writes here before its management interface is up (option
  // errors, for one); later lines repeat what the interface reports.
  void OutputLine(std::string line) {
    if (line.empty()) return;
    // Matches "Error" and "error" alike. The last such line is kept for Outcome, and copied before
    // the line is moved into the log below.
    if (Contains(line, "rror")) lastProgramError_ = line;
    if (!management_) client_.log(LogInfo{std::move(line)});
  }

  void ManagementLine(const std::string &raw) {
    const OpenVpnManagementLine line = ParseOpenVpnManagementLine(raw);
    switch (line.kind) {
      case Kind::State:
        return State(line.fields);
      case Kind::Log:
        return LogLine(line.fields.size() >= 3 ? line.fields[2] : line.text);
      case Kind::Password:
        return Password(line.text);
      case Kind::Fatal:
        lastProgramError_ = line.text;
        return Fail("FATAL", line.text, line.text);
      case Kind::Hold:
        return Hold(line.holdSeconds);
      case Kind::Info:
      case Kind::Other:
        return client_.log(LogInfo{line.text});
      case Kind::Reply:
        // No one waits for the answer to a command, so a refused one leaves only this log line and
        // a success leaves none.
        if (line.text.starts_with("ERROR")) client_.log(LogInfo{"management " + line.text});
        return;
    }
  }

  // The program's own waits between attempts become the layer's: it holds
  // after every restart and is released on the layer's clock.
  void Hold(int seconds) {
    held_ = true;
    const std::uint64_t now = clock_.TickMillis();
    // The first hold is released without delay, one that follows Reconnect after the delay asked
    // for, and any other after the seconds the program named: 5 gives now + 5000. Timers does the
    // releasing, and not while the session is paused.
    if (!releasedOnce_) {
      releasedOnce_ = true;
      releaseAt_ = now;
    } else if (releaseDelay_) {
      releaseAt_ = now + *releaseDelay_;
      releaseDelay_.reset();
    } else {
      releaseAt_ = now + static_cast<std::uint64_t>(seconds > 0 ? seconds : 0) * 1000;
    }
  }

  void State(const std::vector<std::string> &fields) {
    // The fields are time, name, description, tunnel address, remote address and remote port;
    // every one after the name may be absent and is checked before use.
    if (fields.size() < 2) return;
    const std::string &name = fields[1];
    const std::string description = fields.size() > 2 ? fields[2] : "";
    if (name == "CONNECTED") {
      up_ = true;
      connectBy_.reset();
      std::string info = fields.size() > 3 ? fields[3] : "";
      if (fields.size() > 5 && !fields[4].empty()) info += " via " + fields[4] + ":" + fields[5];
      client_.event(Event{false, false, "CONNECTED", info});
      if (description == "ERROR") {
        client_.event(Event{true, false, "WARN", "the tunnel came up with errors"});
      }
    } else if (name == "RECONNECTING") {
      // Only the loss of a standing connection starts a new time-out. Attempts that fail one after
      // another share the running one, so they cannot go on for ever by restarting it.
      if (up_ && !connectBy_) Arm();
      up_ = false;
      client_.event(Event{false, false, "RECONNECTING", description});
    } else if (name == "EXITING") {
      // Kept for Outcome's message; the client hears of the end through DISCONNECTED, once the
      // process is gone.
      exitReason_ = description;
    } else {
      client_.event(Event{false, false, name == "TCP_CONNECT" ? "CONNECTING" : name, description});
    }
  }

  void LogLine(const std::string &text) {
    client_.log(LogInfo{text});
    if (Contains(text, "rror")) lastProgramError_ = text;
    // The search text stops before the bracket, so it finds both "[AF_INET]" and "[AF_INET6]".
    if (const auto at = text.find("link remote: [AF_INET"); at != std::string::npos) {
      const auto close = text.find(']', at);
      if (close != std::string::npos) {
        std::string remote = text.substr(close + 1);
        // Cuts off the port at the last colon, which leaves the colons inside an IPv6 address
        // alone: "host:1194" becomes "host".
        remote = remote.substr(0, remote.rfind(':'));
        // The socket belongs to the child process, so there is no descriptor to hand over, only
        // the remote address.
        client_.socket_protect(-1, remote, Contains(text, "[AF_INET6]"));
      }
    }
    if (text.starts_with("VERIFY ") && Contains(text, "ERROR")) {
      Fail("CERT_VERIFY_FAIL", text, text);
    } else if (const auto at = text.find("AUTH_FAILED");
               at != std::string::npos && Contains(text, "control message")) {
      // From "control message: AUTH_FAILED,expired" this passes on ",expired", and AuthFailed
      // takes the comma off.
      AuthFailed(text.substr(at + std::string_view("AUTH_FAILED").size()));
    } else if (Contains(text, "Inactivity timeout (--ping-restart)")) {
      // Only logged: the program restarts by itself after this time-out and reports its new
      // states.
      client_.log(LogInfo{"Session invalidated: KEEPALIVE_TIMEOUT"});
    } else if ((text.starts_with("TCP: connect to") && Contains(text, "failed")) ||
               (text.starts_with("read UDP") && Contains(text, "Connection refused"))) {
      client_.event(Event{true, false, "TRANSPORT_ERROR", text});
    }
  }

  void AuthFailed(std::string reason) {
    if (!reason.empty() && reason.front() == ',') reason.erase(0, 1);
    Fail("AUTH_FAILED", reason, reason);
  }

  void Password(const std::string &text) {
    if (text.starts_with("Verification Failed")) return AuthFailed("");
    if (!text.starts_with("Need '")) return;
    // The name starts at position 6, after "Need '". In "Need 'Auth' username/password" the
    // closing quote is at 10, so four characters are taken.
    const std::string what = text.substr(6, text.find('\'', 6) - 6);
    // Only the user's login can be answered. Another request, such as one for a private key's pass
    // phrase, ends the session below.
    if (what == "Auth" && profile_.hasCredentials) {
      const std::string type = QuoteOpenVpnManagementArgument(what);
      Send("username " + type + " " + QuoteOpenVpnManagementArgument(profile_.username));
      Send("password " + type + " " + QuoteOpenVpnManagementArgument(profile_.password));
      return;
    }
    const std::string message =
        what == "Auth" ? "the profile needs a username and password and none were given"
                       : "the profile needs a password for " + what + " and none was given";
    Fail("NEED_CREDS", "", message);
  }

  Status Outcome() const {
    // Looked at before stopping_, as a failure sets both and would otherwise pass for a wanted
    // stop.
    if (failure_) return *failure_;
    if (stopping_) return {};
    // Nobody asked the program to end: whatever its exit code, the tunnel is
    // gone, and that is a failure.
    const ExitCode code = exitCode_;
    std::string message = "The OpenVPN program ended the session";
    if (!exitReason_.empty()) message += " (" + exitReason_ + ")";
    if (code != 0) message += " with exit code " + std::to_string(code);
    if (code != 0 && !lastProgramError_.empty()) message += ": " + lastProgramError_;
    return {true, "PROCESS_EXIT", message + "."};
  }

  const OpenVpnProgramOptions options_;
  const OpenVpnProgramProfile profile_;
  const std::uint64_t connTimeoutMillis_;
  ClientAPI::OpenVPNClient &client_;
  Clock &clock_;

  // Guards stopWanted_ and reconnectDelay_, which other threads write.
  std::mutex requestsMutex_;
  // Written with its namespace, as plain Event means the client's event type here.
  native::Event wake_;
  bool stopWanted_ = false;
  std::optional<std::uint64_t> reconnectDelay_;

  std::unique_ptr<TemporaryFolder> folder_;
  UniqueFd listener_;
  UniqueFd management_;
  UniqueFd output_;
  StartedChild child_;
  std::string outputBuffer_;
  std::string managementBuffer_;

  bool ended_ = false;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stopDeadline_;
  std::optional<Status> failure_;
  // This and the two release times are moments on clock_, unlike stopDeadline_.
  std::optional<std::uint64_t> connectBy_;
  // True from the program's hold notification until "hold release" is sent.
  bool held_ = false;
  bool paused_ = false;
  bool releasedOnce_ = false;
  std::optional<std::uint64_t> releaseAt_;
  std::optional<std::uint64_t> releaseDelay_;
  bool up_ = false;
  std::string exitReason_;
  std::string lastProgramError_;
  ExitCode exitCode_ = 0;
};

class ProgramRuntime final : public OpenVpnCoreRuntime {
 public:
  explicit ProgramRuntime(OpenVpnProgramOptions options) : options_(std::move(options)) {}

  std::string Refusal(const ClientAPI::Config &config) const override {
    // The same preparation a session does, so a profile accepted here is not refused later in Run;
    // the prepared text is thrown away.
    return PrepareOpenVpnProgramProfile(config.content).error;
  }

  std::unique_ptr<OpenVpnCoreSession> Open(const ClientAPI::Config &config,
                                           const ClientAPI::EvalConfig &,
                                           ClientAPI::OpenVPNClient &client,
                                           Clock &clock) const override {
    // Nothing is started yet; the child comes to life in Run.
    return std::make_unique<ProgramSession>(options_, config, client, clock);
  }

 private:
  const OpenVpnProgramOptions options_;
};

}  // namespace

std::shared_ptr<const OpenVpnCoreRuntime> MakeOpenVpnProgramRuntime(OpenVpnProgramOptions options) {
  return std::make_shared<ProgramRuntime>(std::move(options));
}

}  // namespace corvane::native
