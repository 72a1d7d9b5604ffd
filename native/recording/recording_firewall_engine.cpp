/*
 * Keeps a firewall's providers, sublayers and filters in memory and mirrors the filters to a JSON
 * state file that other processes can read. The engine and its sessions share one Shared object,
 * and its mutex guards everything in it. A session changes the shared filter list directly, or a
 * private copy while a transaction is open; committing puts the copy in place and writes the file.
 * ReadStandingFirewallFilters is the reading side: it gathers filters from the state files of
 * processes that still run.
 */
#include "native/recording/recording_firewall_engine.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "common/json/bounded_json.h"
#include "native/files.h"
#include "native/owned_folder.h"
#include "native/paths.h"
#include "native/posix/process_identity.h"

namespace corvane::native {
namespace {

using Json = nlohmann::ordered_json;

// Enums are written as their numbers, so renumbering one changes the meaning of existing files.
// The keys must match those in FilterFromJson.
Json ToJson(const FirewallFilter &filter) {
  Json conditions = Json::array();
  for (const auto &condition : filter.conditions) {
    conditions.push_back({{"field", static_cast<int>(condition.field)},
                          {"match", static_cast<int>(condition.match)},
                          {"value", condition.value},
                          {"blob", condition.blob}});
  }
  return {{"id", filter.id},
          {"name", filter.name},
          {"provider", filter.providerKey},
          {"sublayer", filter.sublayerKey},
          {"layer", static_cast<int>(filter.layer)},
          {"action", static_cast<int>(filter.action)},
          {"weight", filter.weight},
          {"flags", filter.flags},
          {"conditions", conditions}};
}

// Throws a JSON exception on a missing key or wrong type; ReadStandingFirewallFilters catches it.
FirewallFilter FilterFromJson(const Json &json) {
  FirewallFilter filter;
  filter.id = json.at("id").get<std::uint64_t>();
  filter.name = json.at("name").get<std::string>();
  filter.providerKey = json.at("provider").get<std::string>();
  filter.sublayerKey = json.at("sublayer").get<std::string>();
  filter.layer = static_cast<FirewallLayer>(json.at("layer").get<int>());
  filter.action = static_cast<FirewallAction>(json.at("action").get<int>());
  filter.weight = json.at("weight").get<std::uint8_t>();
  filter.flags = json.at("flags").get<std::uint32_t>();
  for (const auto &item : json.at("conditions")) {
    FirewallCondition condition;
    condition.field = static_cast<FirewallField>(item.at("field").get<int>());
    condition.match = static_cast<FirewallMatch>(item.at("match").get<int>());
    condition.value = item.at("value").get<std::uint64_t>();
    condition.blob = item.at("blob").get<std::string>();
    filter.conditions.push_back(std::move(condition));
  }
  return filter;
}

}  // namespace

// Held by shared_ptr from the engine and from each session, so a session that outlives the engine
// still has valid state and a valid mutex.
struct RecordingFirewallEngine::Shared {
  mutable std::mutex mutex;
  std::string stateFile;
  Counts counts;
  std::uint64_t nextSessionId = 1;
  std::uint64_t nextFilterId = 1000;
  // Keyed by id because two sessions may carry the same name.
  std::map<std::uint64_t, std::string> openSessions;
  // Records which session added an object and whether it goes away with that session.
  struct Owned {
    std::uint64_t session = 0;
    bool dynamic = false;
  };
  std::vector<std::pair<FirewallProvider, Owned>> providers;
  std::vector<std::pair<FirewallSublayer, Owned>> sublayers;
  std::vector<std::pair<FirewallFilter, Owned>> filters;
  struct Failure {
    FirewallResult code = 0;
    int skip = 0;
    int times = 0;
  };
  std::map<FirewallOperation, Failure> failures;

  // Under the mutex.
  FirewallResult Injected(FirewallOperation operation) {
    // Skipped calls are used up before failures: with skip 2 and times 1, the first two calls
    // succeed, the third returns the code and the fourth succeeds again.
    auto found = failures.find(operation);
    if (found == failures.end() || found->second.times <= 0) return kFirewallOk;
    if (found->second.skip > 0) {
      --found->second.skip;
      return kFirewallOk;
    }
    --found->second.times;
    return found->second.code;
  }

  // Under the mutex.
  void WriteState() const {
    // An empty path means nothing is mirrored, either by choice or because the engine has been
    // destroyed.
    if (stateFile.empty()) return;
    Json list = Json::array();
    for (const auto &[filter, owner] : filters) list.push_back(ToJson(filter));
    Json state = {{"pid", static_cast<long>(::getpid())},
                  {"start", ProcessStartTicks(::getpid()).value_or(0)},
                  {"sessions", openSessions.size()},
                  {"filters", list}};
    // A failed write is ignored: the lists in memory are what counts, and callers get no error
    // from the mirror.
    std::error_code error;
    WriteFileAtomically(stateFile, state.dump(1), error);
  }
};

class RecordingFirewallEngine::Session final : public FirewallSession {
 public:
  Session(std::shared_ptr<Shared> shared, std::uint64_t id, bool dynamic)
      : shared_(std::move(shared)), id_(id), dynamic_(dynamic) {}

  ~Session() override {
    // The guard is released at the end of this body, before the shared_ member is dropped, so the
    // mutex is never destroyed while locked.
    std::lock_guard lock(shared_->mutex);
    // An open transaction is discarded, as its changes have not reached the shared list.
    pending_.reset();
    shared_->openSessions.erase(id_);
    ++shared_->counts.sessionsClosed;
    // Objects of a session that is not dynamic stay in the lists after it closes.
    if (dynamic_) {
      auto owned = [&](const auto &entry) { return entry.second.session == id_; };
      std::erase_if(shared_->providers, owned);
      std::erase_if(shared_->sublayers, owned);
      std::erase_if(shared_->filters, owned);
    }
    shared_->WriteState();
  }

  FirewallResult AddProvider(const FirewallProvider &provider) override {
    std::lock_guard lock(shared_->mutex);
    if (auto code = shared_->Injected(FirewallOperation::AddProvider)) return code;
    // Keys are unique across all sessions, not just within this one.
    for (const auto &[existing, owner] : shared_->providers) {
      if (existing.key == provider.key) return kFirewallAlreadyExists;
    }
    shared_->providers.push_back({provider, {id_, dynamic_}});
    return kFirewallOk;
  }

  FirewallResult AddSublayer(const FirewallSublayer &sublayer) override {
    std::lock_guard lock(shared_->mutex);
    if (auto code = shared_->Injected(FirewallOperation::AddSublayer)) return code;
    for (const auto &[existing, owner] : shared_->sublayers) {
      if (existing.key == sublayer.key) return kFirewallAlreadyExists;
    }
    // Neither providers nor sublayers are part of a transaction: they take effect at once and
    // aborting does not remove them. The state file does not list them, so no write is needed.
    shared_->sublayers.push_back({sublayer, {id_, dynamic_}});
    return kFirewallOk;
  }

  FirewallResult BeginTransaction() override {
    std::lock_guard lock(shared_->mutex);
    if (auto code = shared_->Injected(FirewallOperation::BeginTransaction)) return code;
    if (pending_) return kFirewallTransactionInProgress;
    // The transaction works on a full copy, so Filters and Permits keep showing the old list until
    // the commit.
    pending_ = shared_->filters;
    ++shared_->counts.transactionsBegun;
    return kFirewallOk;
  }

  FirewallResult CommitTransaction() override {
    std::lock_guard lock(shared_->mutex);
    // Tested before the injected failure, so a call without a transaction does not use one up.
    if (!pending_) return kFirewallNoTransaction;
    // An injected failure leaves the transaction open, and the caller can still abort it or commit
    // again.
    if (auto code = shared_->Injected(FirewallOperation::CommitTransaction)) return code;
    // The copy replaces the shared list as a whole, so readers under the mutex see either none or
    // all of the changes.
    shared_->filters = std::move(*pending_);
    pending_.reset();
    ++shared_->counts.transactionsCommitted;
    shared_->WriteState();
    return kFirewallOk;
  }

  FirewallResult AbortTransaction() override {
    std::lock_guard lock(shared_->mutex);
    if (!pending_) return kFirewallNoTransaction;
    if (auto code = shared_->Injected(FirewallOperation::AbortTransaction)) return code;
    pending_.reset();
    ++shared_->counts.transactionsAborted;
    return kFirewallOk;
  }

  FirewallResult AddFilter(const FirewallFilter &filter, std::uint64_t &id) override {
    std::lock_guard lock(shared_->mutex);
    if (auto code = shared_->Injected(FirewallOperation::AddFilter)) return code;
    // A filter must name a sublayer that has already been added, so callers add sublayers first.
    // On this failure id is left unchanged.
    const bool sublayerKnown =
        std::any_of(shared_->sublayers.begin(), shared_->sublayers.end(),
                    [&](const auto &entry) { return entry.first.key == filter.sublayerKey; });
    if (!sublayerKnown) return kFirewallFilterNotFound;
    FirewallFilter added = filter;
    // The id in the caller's filter is ignored. Numbers start at 1000 and are not given out again,
    // even after an abort or a delete.
    added.id = id = shared_->nextFilterId++;
    Target().push_back({std::move(added), {id_, dynamic_}});
    // Within a transaction the write waits for the commit, so other processes do not see half-made
    // changes.
    if (!pending_) shared_->WriteState();
    return kFirewallOk;
  }

  FirewallResult DeleteFilterById(std::uint64_t id) override {
    std::lock_guard lock(shared_->mutex);
    if (auto code = shared_->Injected(FirewallOperation::DeleteFilter)) return code;
    // Inside a transaction this is the private copy, so a filter added earlier in the same
    // transaction can be deleted and an abort brings a deleted one back.
    auto &filters = Target();
    const auto before = filters.size();
    std::erase_if(filters, [&](const auto &entry) { return entry.first.id == id; });
    if (filters.size() == before) return kFirewallFilterNotFound;
    if (!pending_) shared_->WriteState();
    return kFirewallOk;
  }

  FirewallResult GetAppIdFromFileName(const std::string &path, std::string &appId) override {
    std::lock_guard lock(shared_->mutex);
    if (auto code = shared_->Injected(FirewallOperation::GetAppId)) return code;
    appId = FirewallAppIdFor(path);
    // An empty id is how FirewallAppIdFor reports that it has none for the path.
    return appId.empty() ? kFirewallFileNotFound : kFirewallOk;
  }

 private:
  using FilterList = decltype(Shared::filters);
  // The list that filter changes apply to. Call it with the mutex held, and do not keep the
  // reference past a commit or abort, which destroys the copy.
  FilterList &Target() { return pending_ ? *pending_ : shared_->filters; }

  std::shared_ptr<Shared> shared_;
  std::uint64_t id_;
  bool dynamic_;
  // Set exactly while a transaction is open.
  std::optional<FilterList> pending_;
};

RecordingFirewallEngine::RecordingFirewallEngine(std::string stateFile)
    : shared_(std::make_shared<Shared>()) {
  shared_->stateFile = std::move(stateFile);
}

RecordingFirewallEngine::~RecordingFirewallEngine() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->stateFile.empty()) ::unlink(shared_->stateFile.c_str());
  // Clearing the path stops sessions that are still open from creating the file again when they
  // change filters or close.
  shared_->stateFile.clear();
}

FirewallResult RecordingFirewallEngine::OpenSession(const std::string &name, bool dynamic,
                                                    std::unique_ptr<FirewallSession> &session) {
  std::lock_guard lock(shared_->mutex);
  // Comes before any change, so an injected failure leaves no session, count or file update
  // behind.
  if (auto code = shared_->Injected(FirewallOperation::OpenSession)) return code;
  const std::uint64_t id = shared_->nextSessionId++;
  shared_->openSessions[id] = name;
  ++shared_->counts.sessionsOpened;
  session = std::make_unique<Session>(shared_, id, dynamic);
  shared_->WriteState();
  return kFirewallOk;
}

void RecordingFirewallEngine::InjectFailure(FirewallOperation operation, FirewallResult code,
                                            int skip, int times) {
  std::lock_guard lock(shared_->mutex);
  // Replaces an earlier plan for the same operation; a times value of zero turns injection off.
  shared_->failures[operation] = {code, skip, times};
}

RecordingFirewallEngine::Counts RecordingFirewallEngine::GetCounts() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->counts;
}

int RecordingFirewallEngine::OpenSessionCount() const {
  std::lock_guard lock(shared_->mutex);
  return static_cast<int>(shared_->openSessions.size());
}

std::vector<std::string> RecordingFirewallEngine::SessionNames() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<std::string> names;
  // The map is ordered by id and ids only grow, so the names come out in opening order.
  for (const auto &[id, name] : shared_->openSessions) names.push_back(name);
  return names;
}

std::vector<FirewallProvider> RecordingFirewallEngine::Providers() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<FirewallProvider> list;
  for (const auto &[provider, owner] : shared_->providers) list.push_back(provider);
  return list;
}

std::vector<FirewallSublayer> RecordingFirewallEngine::Sublayers() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<FirewallSublayer> list;
  for (const auto &[sublayer, owner] : shared_->sublayers) list.push_back(sublayer);
  return list;
}

// Returns a copy of the shared list; changes in an open transaction are not in it.
std::vector<FirewallFilter> RecordingFirewallEngine::Filters() const {
  std::lock_guard lock(shared_->mutex);
  std::vector<FirewallFilter> list;
  for (const auto &[filter, owner] : shared_->filters) list.push_back(filter);
  return list;
}

bool RecordingFirewallEngine::Permits(const FirewallPacket &packet) const {
  // The mutex must not be taken here, because Filters locks it and std::mutex cannot be locked
  // twice by one thread. The packet is then judged on the copy, without holding up the sessions.
  return WouldPermit(Filters(), packet);
}

std::vector<FirewallFilter> ReadStandingFirewallFilters(const std::string &stateFolder) {
  std::vector<FirewallFilter> standing;
  FolderHandle owned;
  std::error_code opened;
  // The folder is not created here; if it cannot be opened as this user's own, the result is
  // empty.
  if (!OpenOwnedFolderAt(stateFolder, OwnedFolderAccess::Shared, false, owned, opened))
    return standing;
  DIR *folder = ::opendir(stateFolder.c_str());
  if (folder == nullptr) return standing;
  while (const dirent *entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    // Six characters are the shortest name with something before ".json", and the length test also
    // keeps the subtraction from wrapping around.
    if (name.size() < 6 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    std::error_code error;
    // Files above 16 MiB are not accepted, and one that has gone since it was listed is skipped.
    const auto text = ReadFileLimited(CombinePath(stateFolder, name), 1 << 24, error);
    if (!text) continue;
    const Json state = json::ParseBoundedJson<Json>(*text);
    if (!state.is_object()) continue;
    try {
      const long pid = state.at("pid").get<long>();
      // The start time tells the writer apart from a later process that was given the same id, so
      // filters left behind by an ended process do not count.
      if (!ProcessIsAlive(pid, state.at("start").get<unsigned long long>())) continue;
      for (const auto &filter : state.at("filters")) standing.push_back(FilterFromJson(filter));
    } catch (const Json::exception &) {
      continue;
    }
  }
  ::closedir(folder);
  return standing;
}

std::string FirewallStateFolder(const std::string &programData) {
  // An empty base gives an empty result rather than a path relative to the working directory.
  return programData.empty() ? std::string() : CombinePath(programData, "corvane-firewall");
}

}  // namespace corvane::native
