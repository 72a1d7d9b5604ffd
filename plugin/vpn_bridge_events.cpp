/*
 * Keeps the connection stage and the log history, and passes both to the listeners. SetStage and
 * EmitLog change the data under stateMutex_ and post one window message; FlushPendingEvents
 * handles that message and sends what has gathered. A new listener gets the current snapshot or
 * the log history at once, inside its listen call. Each stage change is also written to a state
 * file, which RestoreState reads back so that ReconcileStatus can ask about an engine left
 * running.
 */
#include "plugin/vpn_bridge_plugin.h"

namespace corvane::plugin {

// Takes no lock itself: the caller must hold stateMutex_ while the fields are read. Empty strings
// and a connect time of zero go out as null values.
EncodableValue VpnBridgePlugin::BuildSnapshotMap() const {
  EncodableMap map;
  SetMapEntry(map, "stage", fields_.stage);
  SetMapEntry(
      map, "activeProfileId",
      fields_.activeProfileId.empty() ? EncodableValue() : EncodableValue(fields_.activeProfileId));
  SetMapEntry(map, "lastError",
              fields_.lastError.empty() ? EncodableValue() : EncodableValue(fields_.lastError));
  SetMapEntry(map, "connectedAtEpochMillis",
              fields_.connectedAtEpochMillis > 0
                  ? EncodableValue(static_cast<std::int64_t>(fields_.connectedAtEpochMillis))
                  : EncodableValue());
  return EncodableValue(std::move(map));
}

void VpnBridgePlugin::EmitSnapshot() {
  if (snapshotSink_) snapshotSink_->success(BuildSnapshotMap());
}

StageFields VpnBridgePlugin::CopyStage() const {
  std::lock_guard lock(stateMutex_);
  return fields_;
}

void VpnBridgePlugin::EmitLog(const std::string &level, const std::string &message) {
  EncodableMap map;
  // Room for exactly the three entries added below; raise it together with them.
  map.reserve(3);
  map.appendUnchecked("level", level);
  map.appendUnchecked("message", message);
  map.appendUnchecked("timestamp", static_cast<std::int64_t>(services_.epochMillis()));
  EncodableValue entry(std::move(map));
  bool post = false;
  {
    std::lock_guard lock(stateMutex_);
    // The oldest entry makes way first, so the history holds the latest lines up to the limit.
    if (logHistory_.size() >= kLogHistoryLimit) logHistory_.erase(logHistory_.begin());
    logHistory_.push_back(entry);
    // Entries wait for delivery only while someone listens. Later listeners get them from the
    // history.
    if (logSink_) {
      pendingLogEntries_.push_back(std::move(entry));
      post = true;
    }
  }
  if (post) PostFlushMessage();
}

void VpnBridgePlugin::PostFlushMessage() {
  if (shuttingDown_.load() || topLevelWindow_ == nullptr) return;
  // One message covers everything gathered until it is handled. If posting fails the flag is taken
  // back, as otherwise no later event would post again.
  if (flushPosted_.exchange(true)) return;
  if (!topLevelWindow_->postMessage(kFlushMessage)) flushPosted_.exchange(false);
}

void VpnBridgePlugin::FlushPendingEvents() {
  // Cleared before the data is collected, so an event that arrives during the flush posts a new
  // message and is not left waiting.
  flushPosted_.exchange(false);
  if (shuttingDown_.load()) return;
  std::optional<EncodableValue> snapshot;
  std::vector<EncodableValue> entries;
  embedder::EventSink *snapshotSink = nullptr;
  embedder::EventSink *logSink = nullptr;
  {
    std::lock_guard lock(stateMutex_);
    if (snapshotPending_ && snapshotSink_) {
      // Built from the fields as they are now. If "preparing" and "connecting" were both set since
      // the last flush, the listener sees only "connecting".
      snapshot = BuildSnapshotMap();
      snapshotSink = snapshotSink_.get();
    }
    snapshotPending_ = false;
    if (logSink_ && !pendingLogEntries_.empty()) {
      // The swap empties the queue under the lock, so the sends below can run without holding it.
      entries.swap(pendingLogEntries_);
      logSink = logSink_.get();
    }
  }
  // The sinks change only on this thread, so they outlive the unlocked sends.
  if (snapshot) snapshotSink->success(*snapshot);
  for (const EncodableValue &entry : entries) logSink->success(entry);
}

std::optional<embedder::LResult> VpnBridgePlugin::HandleTopLevelWindowMessage(
    embedder::WindowMessage message) {
  if (message == kFlushMessage) {
    FlushPendingEvents();
    return 0;
  }
  if (message == kNetworkPathMessage) {
    DeliverNetworkPath();
    return 0;
  }
  return std::nullopt;
}

void VpnBridgePlugin::OnSnapshotsListen(Sink sink) {
  std::lock_guard lock(stateMutex_);
  snapshotSink_ = std::move(sink);
  // The snapshot sent next is already current, so a pending one would only repeat it.
  snapshotPending_ = false;
  EmitSnapshot();
}

void VpnBridgePlugin::OnSnapshotsCancel() {
  std::lock_guard lock(stateMutex_);
  snapshotSink_.reset();
  snapshotPending_ = false;
}

void VpnBridgePlugin::OnLogsListen(Sink sink) {
  std::lock_guard lock(stateMutex_);
  logSink_ = std::move(sink);
  // Waiting entries are also in the history, which is replayed next; keeping them would deliver
  // them twice.
  pendingLogEntries_.clear();
  for (const EncodableValue &entry : logHistory_) logSink_->success(entry);
}

void VpnBridgePlugin::OnLogsCancel() {
  std::lock_guard lock(stateMutex_);
  logSink_.reset();
  pendingLogEntries_.clear();
}

void VpnBridgePlugin::SetStage(const std::string &stage, const std::string &activeProfileId,
                               const std::string &lastError) {
  bool listening = false;
  {
    std::lock_guard lock(stateMutex_);
    if (stage == "connected") {
      // Setting "connected" again keeps the first connect time. Going through "reconnecting"
      // resets it to zero, so the time then starts afresh.
      if (!(fields_.stage == "connected" && fields_.connectedAtEpochMillis > 0)) {
        fields_.connectedAtEpochMillis = services_.epochMillis();
      }
    } else {
      fields_.connectedAtEpochMillis = 0;
    }
    fields_.stage = stage;
    fields_.activeProfileId = activeProfileId;
    fields_.lastError = lastError;
    snapshotPending_ = true;
    listening = snapshotSink_ != nullptr;
  }
  // Called after the lock is released, because PersistState takes the same mutex through
  // CopyStage.
  PersistState();
  if (listening) PostFlushMessage();
}

std::string VpnBridgePlugin::StateFilePath() const {
  return GetStateFilePath(*services_.environment, services_.executablePath);
}

void VpnBridgePlugin::PersistState() {
  const StageFields copy = CopyStage();
  // WireGuard has no submitted flag, so its sessions are saved with an empty engine name.
  const char *engine = openVpnSubmitted_.load()   ? kOpenVpnEngine
                       : singBoxSubmitted_.load() ? kSingBoxEngine
                       : xraySubmitted_.load()    ? kXrayEngine
                                                  : "";
  const std::string path = StateFilePath();
  // The write is tried at each stage change, but a failure is logged only the first time.
  if (WriteStateFile(path, FormatStateFile(copy, engine)) || stateFileWriteFailed_) return;
  stateFileWriteFailed_ = true;
  EmitLog("warn", "Could not save the connection state to " + path +
                      "; the next start asks the tunnel service what runs instead.");
}

void VpnBridgePlugin::RestoreState() {
  std::string content;
  if (!ReadWholeFile(StateFilePath(), content)) return;
  std::lock_guard lock(stateMutex_);
  std::string engine;
  ParseStateFile(content, fields_, &engine);
  // The engine a killed application left running is asked for its status as if this plugin
  // had started it, so its tunnel is adopted rather than reported gone.
  if (IsActiveStage(fields_.stage)) {
    openVpnSubmitted_.exchange(engine == kOpenVpnEngine);
    singBoxSubmitted_.exchange(engine == kSingBoxEngine);
    xraySubmitted_.exchange(engine == kXrayEngine);
    // An unnamed engine leaves no bit set; a WireGuard tunnel gets its bit when ReconcileStatus
    // sees it running.
    ours_.exchange(engine == kOpenVpnEngine   ? kOpenVpnBit
                   : engine == kSingBoxEngine ? kSingBoxBit
                   : engine == kXrayEngine    ? kXrayBit
                                              : 0u);
  }
}

EncodableValue VpnBridgePlugin::GetConnectionSnapshot() {
  // Runs before the lock is taken, since it locks the same mutex itself whenever it reads or sets
  // the stage.
  ReconcileStatus();
  std::lock_guard lock(stateMutex_);
  return BuildSnapshotMap();
}

}  // namespace corvane::plugin
