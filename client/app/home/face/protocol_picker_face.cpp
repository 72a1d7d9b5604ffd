/*
 * Builds the rows and texts of a protocol picker from the home page's options, a saved or running
 * speed test and the user's unapplied choice, and starts and stops that test. rebuild() recomputes
 * the whole list from current state, so methods change fields first and call it afterwards.
 * Opening or closing the picker raises a session number; suspended coroutines and test callbacks
 * compare it with the one they started under and drop their results if it moved on. A test start
 * passes through a scope load, a confirmation and a second scope lookup before the run begins.
 */
#include "client/app/home/face/protocol_picker_face.h"

#include <algorithm>
#include <set>

#include "client/app/home/face/face_values.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/protocols/protocol_labels.h"
#include "client/l10n/app_localizations_delegate.h"

namespace corvane::home {

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// This text is both stored as the status message and used as a lookup key in
// protocolTestMessage(), so both uses must share one constant.
constexpr const char *kAccountUnavailable =
    "Could not verify your account for this test. Try again.";
constexpr const char *kInterrupted = "The test was interrupted. You can try again.";

// The result is empty for an option without a backend id. Two empty optionals compare equal, so
// callers must rule out an empty id before matching with it.
std::optional<std::int64_t> idOf(const ProtocolPreferenceOption &option) {
  return option.backendProtocol.id;
}

}  // namespace

// Chooses the status key for one row; an empty string means no status. For id 7 with no outcome
// yet, a running test gives "waiting" if 7 is a candidate and "notAvailable" if not, while an idle
// picker gives "".
std::string protocolTestRowLabelKey(std::optional<std::int64_t> protocolId, bool testRunning,
                                    std::optional<std::int64_t> testedNow,
                                    const ProtocolTestOutcomes &outcomes,
                                    const std::vector<std::int64_t> &candidateIds,
                                    bool reportPartial) {
  // This is tested before the outcomes, so the protocol under test shows as such even if it
  // already has one. Checking protocolId keeps a missing id from matching a missing testedNow.
  if (testRunning && protocolId && protocolId == testedNow) return "testingNow";
  if (!protocolId) return testRunning ? "notAvailable" : "";
  const auto found = outcomes.find(*protocolId);
  if (found == outcomes.end()) {
    if (!testRunning) return "";
    const bool planned =
        std::find(candidateIds.begin(), candidateIds.end(), *protocolId) != candidateIds.end();
    return planned ? "waiting" : "notAvailable";
  }
  switch (found->second) {
    case ProtocolTestOutcome::passed:
      // With a complete report and no test running, a pass gets no status text; rebuild() gives
      // such rows a speedRank instead.
      return testRunning || reportPartial ? "testPassed" : "";
    case ProtocolTestOutcome::connectionFailed:
      return "couldNotConnect";
    default:
      // The other statuses are named as the stored outcomes are.
      return std::string(memberName(found->second));
  }
}

// Status messages are kept in English and translated here by exact match. Text that matches no
// entry comes back unchanged, so rewording a message in only one place makes it appear
// untranslated.
std::string protocolTestMessage(const std::string &text, const l10n::AppLocalizations &t) {
  using Text = std::string_view (l10n::AppLocalizations::*)() const;
  struct Entry {
    const char *english;
    Text translated;
  };
  // The table is built once and holds member pointers, not translated strings, so a later call
  // with another language still gets the right text.
  static const Entry table[] = {
      {ProtocolTestRun::kNetworkChanged, &l10n::AppLocalizations::protocolTestNetworkChanged},
      {"The test stopped when CorvaneVPN went into the background.",
       &l10n::AppLocalizations::protocolTestInBackground},
      {ProtocolTestRun::kWaitForVpn, &l10n::AppLocalizations::protocolTestWaitForVpn},
      {ProtocolTestRun::kInconclusive, &l10n::AppLocalizations::protocolTestDownloadInconclusive},
      {ProtocolTestRun::kSetupFailed, &l10n::AppLocalizations::protocolTestSetupFailed},
      {ProtocolTestRun::kSaveFailed, &l10n::AppLocalizations::protocolTestSaveFailed},
      {ProtocolTestRun::kCouldNotComplete, &l10n::AppLocalizations::protocolTestCouldNotFinish},
      {ProtocolTestRun::kDisconnectUnconfirmed,
       &l10n::AppLocalizations::protocolTestDisconnectUnconfirmed},
      {ProtocolTestRun::kPermissionDenied, &l10n::AppLocalizations::vpnPermissionDenied},
      {"Could not confirm VPN permission.",
       &l10n::AppLocalizations::protocolTestVpnPermissionUnconfirmed},
      {ProtocolTestRun::kCancelled, &l10n::AppLocalizations::testCancelled},
      {ProtocolTestRun::kNonePassedThisTest, &l10n::AppLocalizations::noProtocolPassedThisTest},
      {"Keep CorvaneVPN open to start the test.", &l10n::AppLocalizations::keepAppOpenToStartTest},
      {ProtocolTestRun::kPreviousUnconfirmed,
       &l10n::AppLocalizations::previousVpnDisconnectUnconfirmed},
      {ProtocolTestRun::kTestTunnelUnconfirmed, &l10n::AppLocalizations::testTunnelStopUnconfirmed},
      {ProtocolTestRun::kReconnecting, &l10n::AppLocalizations::reconnectingVpn},
      {ProtocolTestRun::kReconnected, &l10n::AppLocalizations::vpnConnected},
      {ProtocolTestRun::kNotReconnected, &l10n::AppLocalizations::vpnDidNotReconnect},
      {kAccountUnavailable, &l10n::AppLocalizations::protocolTestAccountUnavailable},
      {kInterrupted, &l10n::AppLocalizations::testInterrupted},
  };
  for (const Entry &entry : table) {
    if (text == entry.english) return std::string((t.*entry.translated)());
  }
  return text;
}

// Only a passed result can carry warnings, and one result can carry both.
std::vector<std::string> protocolTestWarningKeys(const ProtocolTestResult &result) {
  std::vector<std::string> keys;
  if (result.outcome != ProtocolTestOutcome::passed) return keys;
  if (result.hasTransferPauses()) keys.emplace_back("protocolTestTransferPauses");
  // A missing latency becomes 0, which skips the comparison below because there is no baseline to
  // compare with.
  const std::int64_t latency = result.latencyMs.value_or(0);
  if (latency > 0 && result.postPauseFirstByteMs) {
    const std::int64_t after = *result.postPauseFirstByteMs;
    // All three limits must hold. Latency 500 with 1500 after the pause warns: it reaches 1500, is
    // at least 1000 and adds 1000. Latency 600 with 1500 does not, as it adds only 900, and
    // latency 400 with 1400 fails the 1500 floor.
    if (after >= 1500 && after >= 2 * latency && after - latency > 999) {
      keys.emplace_back("protocolTestSlowAfterPause");
    }
  }
  return keys;
}

// The names given to the model are the same keys that rebuild() inserts into each row, so a key
// added or renamed in one place must change in the other. The model is a child of this object and
// is deleted with it.
ProtocolPickerFace::ProtocolPickerFace(std::shared_ptr<HomePageState> page, Environment environment,
                                       QObject *parent)
    : QObject(parent),
      page_(std::move(page)),
      env_(std::move(environment)),
      rows_(new FaceListModel(
          {"key", "title", "subtitle", "rankText", "selectable", "selected", "isFastest",
           "speedRank", "statusKey", "warnings", "testingNow", "passed", "headingBefore"},
          this)) {}

// A runStart() suspended on the confirmation would otherwise never resume; false sends it down the
// declined path.
ProtocolPickerFace::~ProtocolPickerFace() {
  if (confirmationAnswer_) confirmationAnswer_->complete(false);
}

// English strings are the fallback when the environment supplies no text source.
const l10n::AppLocalizations &ProtocolPickerFace::texts() const {
  return env_.texts ? env_.texts() : l10n::englishStrings();
}

// Starts a new session with nothing carried over from the last one: no pending choice, report,
// scope or messages. testServer_ must be set before startSavedLoad(), which reads its id to decide
// whether there is anything to load.
void ProtocolPickerFace::open() {
  ++session_;
  open_ = true;
  pendingKey_.clear();
  showAll_ = true;
  resultLoading_ = false;
  loadedScope_.reset();
  shownReport_.reset();
  stopRequested_ = false;
  statusMessage_.clear();
  accountMessage_.clear();
  confirmation_.clear();
  testServer_ = ProtocolTestRun::testServer(*page_);
  startSavedLoad();
  rebuild();
}

// Ends the session before answering a waiting confirmation, so a resumed runStart() already finds
// the picker closed. The completer is moved out of the member first, so no later call can complete
// it a second time.
void ProtocolPickerFace::closed() {
  open_ = false;
  ++session_;
  if (confirmationAnswer_) {
    api::AsyncCompleter<bool> pending = *confirmationAnswer_;
    confirmationAnswer_.reset();
    pending.complete(false);
  }
}

// Follows a change of server on the home page. While a test runs the server is left alone, so the
// rows keep describing the one being tested.
void ProtocolPickerFace::refresh() {
  if (!open_) return;
  if (!testRunning_) {
    const std::optional<VpnServer> server = ProtocolTestRun::testServer(*page_);
    // Servers are compared by test id alone, so other differences between them do not discard the
    // report. Two servers without an id count as equal.
    const auto id = [](const std::optional<VpnServer> &s) {
      return s ? ProtocolBenchmarks::testServerId(&s->profile) : std::nullopt;
    };
    if (id(server) != id(testServer_)) {
      testServer_ = server;
      // The report and scope belong to the previous server. The report must be emptied before
      // loading, because the load only fills it in when none is present.
      shownReport_.reset();
      loadedScope_.reset();
      statusMessage_.clear();
      accountMessage_.clear();
      startSavedLoad();
    }
  }
  rebuild();
}

// These are the options of the active server, and they decide which rows can be selected.
// testServerOptions() may describe a different server.
std::vector<ProtocolPreferenceOption> ProtocolPickerFace::selectionOptions() const {
  const std::optional<VpnServer> active = page_->resolveActiveServer();
  if (!active) return {};
  return page_->protocolOptions().protocolPreferenceOptions(*page_, active->profile);
}

std::vector<ProtocolPreferenceOption> ProtocolPickerFace::testServerOptions() const {
  if (!testServer_) return {};
  return page_->protocolOptions().protocolPreferenceOptions(*page_, testServer_->profile);
}

std::vector<std::int64_t> ProtocolPickerFace::candidateIds() const {
  std::vector<std::int64_t> ids;
  for (const auto &entry : ProtocolTestRun::candidates(testServerOptions()))
    ids.push_back(entry.first);
  return ids;
}

std::optional<std::int64_t> ProtocolPickerFace::testServerId() const {
  return testServer_ ? ProtocolBenchmarks::testServerId(&testServer_->profile) : std::nullopt;
}

// A test needs lifecycle support, a server with a test id, and from 1 to kMaxCandidates
// candidates; with none or too many it is not offered.
bool ProtocolPickerFace::canTest() const {
  const std::size_t count = candidateIds().size();
  return page_->settings().capabilities.supportsLifecycle && testServerId() && count >= 1 &&
         count <= ProtocolTestRun::kMaxCandidates;
}

// During a run the live outcomes replace those of the report, so old results do not show beside
// new ones. If a report held two results for one protocol, the later would win.
ProtocolTestOutcomes ProtocolPickerFace::shownOutcomes() const {
  if (testRunning_) return liveOutcomes_;
  ProtocolTestOutcomes outcomes;
  if (shownReport_) {
    for (const ProtocolTestResult &result : shownReport_->results)
      outcomes[result.protocolId] = result.outcome;
  }
  return outcomes;
}

std::vector<ProtocolTestResult> ProtocolPickerFace::ranking() const {
  return shownReport_ ? shownReport_->ranked() : std::vector<ProtocolTestResult>{};
}

QString ProtocolPickerFace::serverName() const {
  return testServer_ ? q(testServer_->displayName()) : QString();
}
QString ProtocolPickerFace::countryCode() const {
  return testServer_ ? q(testServer_->profile.country) : QString();
}
QString ProtocolPickerFace::flagEmoji() const {
  return testServer_ ? q(testServer_->profile.flagEmoji) : QString();
}

QString ProtocolPickerFace::currentProtocolLabel() const {
  // Without this check, an option that has no id would match the empty current id and lend its
  // label.
  if (!currentProtocolId_) return {};
  for (const ProtocolPreferenceOption &option : testServerOptions()) {
    if (idOf(option) == currentProtocolId_) return q(option.label);
  }
  return {};
}

int ProtocolPickerFace::passes() const {
  if (!shownReport_) return 0;
  return static_cast<int>(std::count_if(
      shownReport_->results.begin(), shownReport_->results.end(),
      [](const ProtocolTestResult &r) { return r.outcome == ProtocolTestOutcome::passed; }));
}

// Counts distinct ids across current candidates and reported results. Candidates 1, 2, 3 and
// results for 2, 3, 4 give 4.
int ProtocolPickerFace::protocolCount() const {
  std::set<std::int64_t> ids;
  for (std::int64_t id : candidateIds()) ids.insert(id);
  if (shownReport_) {
    for (const ProtocolTestResult &result : shownReport_->results) ids.insert(result.protocolId);
  }
  return static_cast<int>(ids.size());
}

// The winning protocol may be offered by the test server but not by the active one, so both lists
// are searched. The active server's label is preferred because it comes first.
QString ProtocolPickerFace::fastestLabel() const {
  const std::vector<ProtocolTestResult> ranked = ranking();
  if (ranked.empty()) return {};
  std::vector<ProtocolPreferenceOption> all = selectionOptions();
  for (const ProtocolPreferenceOption &option : testServerOptions()) all.push_back(option);
  for (const ProtocolPreferenceOption &option : all) {
    if (idOf(option) == ranked.front().protocolId) return q(option.label);
  }
  return {};
}

// A report without a recorded network session never counts as the same network; otherwise two
// unknown sessions could compare equal.
bool ProtocolPickerFace::sameNetwork() const {
  if (!shownReport_ || !shownReport_->networkSession) return false;
  return env_.run && env_.run->testNetworkSession(*page_) == shownReport_->networkSession;
}

QDateTime ProtocolPickerFace::completedAt() const {
  if (!shownReport_) return {};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      shownReport_->completedAt.time_since_epoch())
                      .count();
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toLocalTime();
}

// The checking text takes precedence over any stored account message for as long as the load
// lasts.
QString ProtocolPickerFace::accountText() const {
  if (resultLoading_) return q(texts().protocolTestCheckingAccount());
  return QString::fromStdString(protocolTestMessage(accountMessage_, texts()));
}

// A report can serve automatic mode only if it is complete, has a ranked result, was made on the
// current network, is still fresh, and its server is the active one. Failing any of these also
// hides the action label and makes toggleAuto() do nothing.
bool ProtocolPickerFace::autoEligible() const {
  if (!loadedScope_ || !shownReport_ || !shownReport_->isComplete || ranking().empty() ||
      !sameNetwork()) {
    return false;
  }
  const std::optional<VpnServer> active = page_->resolveActiveServer();
  const std::optional<std::int64_t> activeId =
      active ? ProtocolBenchmarks::testServerId(&active->profile) : std::nullopt;
  return activeId == testServerId() && shownReport_->isFresh(page_->clock()->now());
}

bool ProtocolPickerFace::autoUsesReport() const {
  return autoEligible() && shownReport_->useInAuto;
}

// An empty label means there is no action to offer. Otherwise it offers removal if the report is
// in use, and the wording for adding it depends on whether automatic mode is the applied choice.
QString ProtocolPickerFace::autoActionLabel() const {
  if (!autoEligible() || testRunning_) return {};
  if (autoUsesReport()) return q(texts().removeFromAuto());
  return page_->selectedProtocolKey() == "auto" ? q(texts().useInAuto())
                                                : q(texts().saveForAutoMode());
}

// A pending choice hides the applied one until open() clears it, so the view shows what apply()
// would send.
QString ProtocolPickerFace::shownKey() const {
  return QString::fromStdString(pendingKey_.empty() ? page_->selectedProtocolKey() : pendingKey_);
}

// A key that matches no option, for instance one the active server no longer offers, is shown as
// automatic.
QString ProtocolPickerFace::choiceLabel() const {
  const std::string key = shownKey().toStdString();
  for (const ProtocolPreferenceOption &option : selectionOptions()) {
    if (option.key == key) return q(option.label);
  }
  return q(texts().auto_());
}

int ProtocolPickerFace::optionCount() const {
  return static_cast<int>(selectionOptions().size()) + 1;
}

// Counts the rows past the first four: 6 rows give 2, and 3 rows give 0 instead of a negative
// number.
int ProtocolPickerFace::hiddenCount() const {
  return std::max(0, rows_->count() - 4);
}

// Rebuilds every row and replaces the list in one go. A running test shows only its candidates, a
// report shows tested protocols first, and with neither the active server's options appear in
// their own order.
void ProtocolPickerFace::rebuild() {
  const std::vector<ProtocolPreferenceOption> options = selectionOptions();
  const std::vector<ProtocolPreferenceOption> serverOptions = testServerOptions();
  const std::vector<std::int64_t> candidates = candidateIds();
  const ProtocolTestOutcomes outcomes = shownOutcomes();
  const std::vector<ProtocolTestResult> ranked = ranking();
  const bool complete = shownReport_ && shownReport_->isComplete;
  const bool partial = shownReport_ && !shownReport_->isComplete;
  // The fastest mark uses the speed ranking, which is separate from the ranked() order used for
  // the rows, so it need not fall on the first row. A partial report marks none.
  std::optional<std::int64_t> fastest;
  if (shownReport_ && complete && !testRunning_) {
    const std::vector<ProtocolTestResult> bySpeed = shownReport_->rankedBySpeed();
    if (!bySpeed.empty()) fastest = bySpeed.front().protocolId;
  }
  // Options that only the test server offers can still be listed with their results, but their
  // keys are absent here, so they cannot be selected.
  std::set<std::string> selectableKeys;
  for (const ProtocolPreferenceOption &option : options) selectableKeys.insert(option.key);

  std::vector<ProtocolPreferenceOption> shown;
  if (testRunning_) {
    for (const ProtocolPreferenceOption &option : serverOptions) {
      if (idOf(option) &&
          std::find(candidates.begin(), candidates.end(), *idOf(option)) != candidates.end()) {
        shown.push_back(option);
      }
    }
  } else if (shownReport_) {
    std::vector<ProtocolPreferenceOption> all = options;
    for (const ProtocolPreferenceOption &option : serverOptions) {
      if (!selectableKeys.contains(option.key)) all.push_back(option);
    }
    // Three passes share this set, so each key is placed once, at its earliest position. With
    // ranking 5, 2, a failed result for 8 and options 2, 8, 5, 9, the order becomes 5, 2, 8, 9.
    std::set<std::string> placed;
    for (const ProtocolTestResult &result : ranked) {
      for (const ProtocolPreferenceOption &option : all) {
        if (idOf(option) == result.protocolId && placed.insert(option.key).second)
          shown.push_back(option);
      }
    }
    for (const ProtocolPreferenceOption &option : all) {
      if (idOf(option) && outcomes.contains(*idOf(option)) && placed.insert(option.key).second)
        shown.push_back(option);
    }
    for (const ProtocolPreferenceOption &option : all) {
      if (placed.insert(option.key).second) shown.push_back(option);
    }
  } else {
    shown = options;
  }

  const l10n::AppLocalizations &t = texts();
  const ProtocolTexts reasonTexts = protocolTexts(t);
  const std::string key = shownKey().toStdString();
  QList<QVariantMap> list;
  bool headingGiven = false;
  for (std::size_t index = 0; index < shown.size(); ++index) {
    const ProtocolPreferenceOption &option = shown[index];
    const std::optional<std::int64_t> id = idOf(option);
    QVariantMap row;
    row.insert("key", q(option.key));
    row.insert("title", q(option.label));
    row.insert("subtitle", testRunning_
                               ? QString()
                               : q(protocolOptionSubtitle(option, reasonTexts).value_or("")));
    // This is the row's position in the list, written with the locale's digits, and every row has
    // one. speedRank below is set only for ranked results of a complete report.
    row.insert("rankText", QLocale(q(texts().localeName())).toString(static_cast<int>(index + 1)));
    const bool selectable = !testRunning_ && selectableKeys.contains(option.key);
    row.insert("selectable", selectable);
    row.insert("selected", selectable && option.key == key);
    // The first test matters: without a fastest protocol, a row lacking an id would otherwise
    // compare equal and be marked.
    row.insert("isFastest", fastest && id == fastest);
    // Zero means unranked. With ranking 5, 2, the row for protocol 2 gets 2.
    int rank = 0;
    if (!testRunning_ && complete && id) {
      for (std::size_t place = 0; place < ranked.size(); ++place) {
        if (ranked[place].protocolId == *id) rank = static_cast<int>(place + 1);
      }
    }
    row.insert("speedRank", rank);
    row.insert("statusKey", q(protocolTestRowLabelKey(id, testRunning_, currentProtocolId_,
                                                      outcomes, candidates, partial)));
    QStringList warnings;
    if (!testRunning_ && shownReport_ && id) {
      for (const ProtocolTestResult &result : shownReport_->results) {
        if (result.protocolId != *id) continue;
        for (const std::string &warning : protocolTestWarningKeys(result)) warnings << q(warning);
      }
    }
    row.insert("warnings", warnings);
    row.insert("testingNow", testRunning_ && id && id == currentProtocolId_);
    row.insert("passed",
               id && outcomes.contains(*id) && outcomes.at(*id) == ProtocolTestOutcome::passed);
    QString heading;
    // Only the first row without an outcome gets a heading. Tested rows were placed earlier, so it
    // divides the list in two.
    if (!testRunning_ && shownReport_ && !headingGiven && (!id || !outcomes.contains(*id))) {
      heading = complete ? q(texts().otherProtocols()) : q(texts().notTested());
      headingGiven = true;
    }
    row.insert("headingBefore", heading);
    list.append(std::move(row));
  }
  // The model is filled before the signal, so a listener that reads hiddenCount() sees the new row
  // count.
  rows_->setRows(std::move(list));
  emit changed();
}

// Loads the saved report in the background and leaves a completer in savedLoad_ for runStart() to
// wait on. The member is cleared first, so when nothing can be loaded there is no old completer to
// wait for.
void ProtocolPickerFace::startSavedLoad() {
  savedLoad_.reset();
  if (!page_->settings().capabilities.supportsLifecycle || !testServerId()) return;
  api::AsyncCompleter<bool> done;
  savedLoad_ = done;
  savedLoadRunning_ = true;
  // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
  // coroutine frame, while captures would vanish with the temporary lambda at the first
  // suspension.
  [](ProtocolPickerFace *self, int session, bool recover,
     api::AsyncCompleter<bool> finished) -> QCoro::Task<> {
    QPointer<ProtocolPickerFace> alive(self);
    const auto pair = co_await self->loadSaved(recover);
    if (!alive || alive->session_ != session) {
      // The completer is finished even for an outdated load, so nobody waiting on it stays
      // suspended.
      finished.complete(false);
      co_return;
    }
    alive->savedLoadRunning_ = false;
    if (pair) {
      alive->loadedScope_ = pair->second;
      // A report that arrived while this load was waiting is kept rather than replaced by the
      // stored one.
      if (!alive->shownReport_) alive->shownReport_ = pair->first;
    }
    alive->rebuild();
    // Completed last, so a waiting runStart() finds the scope and report already in place. True
    // means a scope was found, even if no report was saved for it.
    finished.complete(pair.has_value());
  }(this, session_, canTest(), done);
}

// An empty result means the scope could not be determined, and a pair with an empty report means
// nothing is stored for this server. The server id is read before the wait, so it stays that of
// the server shown when loading began.
QCoro::Task<std::optional<std::pair<std::optional<ProtocolTestReport>, std::string>>>
ProtocolPickerFace::loadSaved(bool recover) {
  const std::optional<std::int64_t> serverId = testServerId();
  std::optional<std::string> scope;
  try {
    scope = co_await ProtocolTestRun::testScope(page_, recover);
  } catch (...) {
    scope.reset();
  }
  if (!scope || !serverId || !env_.run) co_return std::nullopt;
  co_return std::make_pair(env_.run->store()->loadLatest(*scope, *serverId), *scope);
}

// Only records the choice; nothing reaches the environment until apply().
void ProtocolPickerFace::choose(const QString &key) {
  if (testRunning_) return;
  pendingKey_ = key.toStdString();
  rebuild();
}

void ProtocolPickerFace::toggleShowAll() {
  showAll_ = !showAll_;
  emit changed();
}

void ProtocolPickerFace::apply() {
  if (env_.apply) env_.apply(shownKey());
}

// A running test keeps the picker open, so it has to finish or be cancelled first.
void ProtocolPickerFace::close() {
  if (testRunning_) return;
  if (env_.close) env_.close();
}

// The flag makes repeated requests harmless and later tells runStart() to report a cancellation
// rather than an interruption. The test is not ended here: rows stay in their running state until
// the run returns.
void ProtocolPickerFace::cancelTest() {
  if (!testRunning_ || stopRequested_) return;
  stopRequested_ = true;
  if (page_->protocolTestTunnel().protocolTestCancellation)
    api::CorvaneRequestCancellation(page_->protocolTestTunnel().protocolTestCancellation.value())
        .cancel();
  emit changed();
}

// The confirmation is cleared and announced before the answer is given, because completing it lets
// runStart() continue and change the state again.
void ProtocolPickerFace::answerConfirmation(bool start) {
  if (!confirmationAnswer_) return;
  api::AsyncCompleter<bool> pending = *confirmationAnswer_;
  confirmationAnswer_.reset();
  confirmation_.clear();
  emit changed();
  pending.complete(start);
}

// testStarting_ stays set until runStart() has returned, covering the load, the confirmation and
// the test itself, so a second request in that time is ignored.
void ProtocolPickerFace::startTest() {
  if (testStarting_ || resultLoading_ || !canTest()) return;
  [](ProtocolPickerFace *self) -> QCoro::Task<> {
    QPointer<ProtocolPickerFace> alive(self);
    self->testStarting_ = true;
    try {
      co_await self->runStart();
    } catch (...) {
      if (alive) alive->page_->addDiagnosticLog("warn", "The protocol test could not start.");
    }
    if (alive) {
      alive->testStarting_ = false;
      alive->rebuild();
    }
  }(this);
}

// Each wait is followed by a stillOpen() check before any member is touched, since the picker may
// have been closed, reopened or destroyed meanwhile.
QCoro::Task<> ProtocolPickerFace::runStart() {
  QPointer<ProtocolPickerFace> alive(this);
  const int session = session_;
  // The pointer must be tested first, because the other two conditions read members of the object
  // it guards.
  const auto stillOpen = [&] { return alive && alive->open_ && alive->session_ == session; };
  const std::string unavailable(kAccountUnavailable);
  if (!loadedScope_) {
    resultLoading_ = true;
    statusMessage_.clear();
    rebuild();
    // Sampled before the wait, because the load clears the flag when it ends. If a load was still
    // under way, its failure is final; if it had failed earlier, one new attempt is made with
    // recovery turned on.
    const bool wasRunning = savedLoadRunning_;
    bool found = false;
    if (savedLoad_) found = co_await api::AsyncCompleter<bool>(*savedLoad_);
    if (!stillOpen()) co_return;
    if (!found && !wasRunning) {
      const auto pair = co_await loadSaved(true);
      if (!stillOpen()) co_return;
      if (pair) {
        loadedScope_ = pair->second;
        shownReport_ = pair->first;
      }
    }
    resultLoading_ = false;
    if (!loadedScope_) {
      statusMessage_ = unavailable;
      rebuild();
      co_return;
    }
    rebuild();
  }

  const l10n::AppLocalizations &t = texts();
  const std::string count = t.testProtocolCount(static_cast<std::int64_t>(candidateIds().size()));
  // The local copy and the member share one result, so answerConfirmation(), closed() or the
  // destructor can resume the wait below.
  api::AsyncCompleter<bool> answer;
  confirmationAnswer_ = answer;
  confirmation_ = {{"open", true},
                   {"title", q(t.testOn(testServer_ ? testServer_->displayName() : ""))},
                   {"body", q(t.protocolTestConfirmation(count, t.keepAppAwake()))}};
  emit changed();
  const bool confirmed = co_await answer;
  if (!confirmed || !stillOpen() || !page_->mounted()) co_return;

  // The scope is looked up again because it may have changed while the confirmation was open. A
  // lookup that throws leaves it empty, which does not match a loaded scope, and the test is
  // refused.
  std::optional<std::string> scope;
  try {
    scope = co_await ProtocolTestRun::testScope(page_, false);
  } catch (...) {
    scope.reset();
  }
  if (!stillOpen()) co_return;
  if (scope != loadedScope_) {
    statusMessage_ = unavailable;
    rebuild();
    co_return;
  }

  // Old outcomes are cleared before the first rebuild, so candidates begin as "waiting" instead of
  // showing results from an earlier run.
  testRunning_ = true;
  stopRequested_ = false;
  liveOutcomes_.clear();
  statusMessage_.clear();
  accountMessage_.clear();
  currentProtocolId_.reset();
  phase_ = ProtocolTestPhase::preparing;
  rebuild();

  ProtocolTestCallbacks callbacks;
  // The callbacks hold a guarded pointer and the session number instead of a bare this, so a
  // report arriving after the picker was closed or destroyed is ignored.
  callbacks.onProgress = [alive, session](ProtocolTestPhase phase, std::optional<std::int64_t> id,
                                          const ProtocolTestOutcomes &outcomes) {
    if (!alive || alive->session_ != session) return;
    alive->phase_ = phase;
    alive->currentProtocolId_ = id;
    alive->liveOutcomes_ = outcomes;
    alive->rebuild();
  };
  callbacks.onMessage = [alive, session](const std::string &text) {
    if (!alive || alive->session_ != session) return;
    alive->statusMessage_ = text;
    alive->rebuild();
  };
  callbacks.onRecovery = [alive, session](const std::string &text) {
    if (!alive || alive->session_ != session) return;
    alive->accountMessage_ = text;
    alive->rebuild();
  };
  // The server and options are copied into the coroutine frame, so they stay unchanged for the
  // whole run even if the member is replaced.
  const VpnServer server = *testServer_;
  const std::vector<ProtocolPreferenceOption> options = testServerOptions();
  const std::optional<ProtocolTestReport> report =
      co_await env_.run->runProtocolTest(page_, server, options, *scope, callbacks);
  if (!stillOpen()) co_return;
  testRunning_ = false;
  currentProtocolId_.reset();
  // Without a new report the previous one stays and is shown again. A message sent during the run
  // is kept, and the general text is used only when there is none.
  if (report) {
    shownReport_ = report;
  } else if (statusMessage_.empty()) {
    statusMessage_ = stopRequested_ ? ProtocolTestRun::kCancelled : kInterrupted;
  }
  // Reset only now, because the choice of message above still needed it.
  stopRequested_ = false;
  rebuild();
}

// Switches whether automatic mode uses the shown report, and stores that decision with the report.
void ProtocolPickerFace::toggleAuto() {
  if (!autoEligible() || !loadedScope_ || !shownReport_ || !env_.run) return;
  const bool next = !autoUsesReport();
  if (next && env_.run->testNetworkSession(*page_) != shownReport_->networkSession) {
    page_->prompts().showMessage(std::string(texts().runANewTestOnThis()));
    return;
  }
  // The stored report is read again and its run id compared, so a newer report saved in the
  // meantime is not overwritten by the one on screen.
  std::optional<ProtocolTestReport> stored =
      env_.run->store()->load(*loadedScope_, shownReport_->serverId);
  if (!stored || stored->runId != shownReport_->runId) return;
  stored->useInAuto = next;
  try {
    env_.run->store()->save(*loadedScope_, *stored);
  } catch (...) {
    return;
  }
  // Updated only after the save succeeded, so a failed save leaves the label and the shown state
  // as they were.
  shownReport_ = stored;
  rebuild();
}

}  // namespace corvane::home
