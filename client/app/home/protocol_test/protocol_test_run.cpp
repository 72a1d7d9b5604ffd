/*
 * Tests the candidate protocols of one server in turn: it takes down the current tunnel, then for
 * each candidate connects, checks the exit, downloads three probes and disconnects, and finally
 * saves a report and brings back the user's VPN if it was up. runProtocolTest checks the
 * preconditions and fills a Run, which the later coroutines share. The page holds the same
 * cancellation as the Run, and interruptProtocolTest uses it to stop the test from outside. Once
 * the tunnel has been claimed, runSteps leaves through fullCleanUp. The store's active-profile
 * marker lets recoverAbandonedProtocolTest find a tunnel that a test left behind.
 */
#include "client/app/home/protocol_test/protocol_test_run.h"

#include <algorithm>
#include <set>

#include "client/app/api/control_plane/catalog/connect_selection.h"
#include "client/app/api/control_plane/control_plane_service.h"
#include "client/app/api/control_plane/visitor_network_status.h"
#include "client/app/api/corvane_idempotency_key.h"
#include "client/app/home/home_page_state.h"
#include "client/app/home/native_calls.h"
#include "client/app/home/protocol_test/protocol_test_download.h"
#include "client/app/home/servers/profile_tag_reader.h"

namespace corvane::home {

namespace {

// Compared for equality with the detail of a connect failure in reconnectUserVpn. If the wording
// differs on either side, the second attempt no longer happens.
constexpr const char *kVerifyFailedDetail =
    "Tunnel started, but CorvaneVPN could not verify internet access through the VPN.";

std::optional<std::int64_t> issuedServerId(const api::IssuedProfile &issued) {
  return api::readInt(api::member(issued.response, "server"), "id");
}

// The whole text must be a number: "12" gives 12, but "12a" gives nullopt because only two of its
// three characters were used. std::stoll throws on empty text and on overflow, which also ends as
// nullopt.
std::optional<std::int64_t> parseInt(const std::optional<std::string> &text) {
  if (!text) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long value = std::stoll(*text, &used);
    if (used != text->size()) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

// The outcomes in which the download itself went wrong. runSteps uses them to recognise a run that
// says more about the download than about the protocols.
bool isDownloadOutcome(ProtocolTestOutcome outcome) {
  return outcome == ProtocolTestOutcome::downloadFailed ||
         outcome == ProtocolTestOutcome::downloadUnavailable ||
         outcome == ProtocolTestOutcome::downloadTimedOut ||
         outcome == ProtocolTestOutcome::downloadIncomplete;
}

// The user's own selection again; a tunnel whose internet check failed is tried once more
// after a short wait unless something else happened meanwhile.
QCoro::Task<> reconnectUserVpn(std::shared_ptr<HomePageState> page) {
  co_await page->connectSelectedProfile();
  if (!page->mounted() || !page->connection().connectFailure ||
      page->connection().connectFailure->detail != kVerifyFailedDetail) {
    co_return;
  }
  // Generation and failure are copied before the wait, because the page can change while this
  // coroutine sleeps. If either differs afterwards, another connection action or another failure
  // has come in between and the retry is dropped.
  const int generation = page->connection().connectionGeneration;
  const ConnectFailure shown = *page->connection().connectFailure;
  co_await page->clock()->sleep(ProtocolTestRun::kRestoreRetryDelay);
  if (!page->mounted() || generation != page->connection().connectionGeneration ||
      page->reconnection().appExitInProgress || page->connection().connectFailure != shown) {
    co_return;
  }
  page->dismissConnectFailure();
  co_await page->connectSelectedProfile();
}

}  // namespace

std::string_view memberName(ProtocolTestPhase phase) {
  switch (phase) {
    case ProtocolTestPhase::preparing:
      return "preparing";
    case ProtocolTestPhase::waitingForVpnPermission:
      return "waitingForVpnPermission";
    case ProtocolTestPhase::connecting:
      return "connecting";
    case ProtocolTestPhase::checkingRoute:
      return "checkingRoute";
    case ProtocolTestPhase::downloading:
      return "downloading";
    case ProtocolTestPhase::checkingStability:
      return "checkingStability";
    case ProtocolTestPhase::switching:
      return "switching";
  }
  return "preparing";
}

// The state of one run. It is held by shared_ptr and passed by value to the coroutines, so it
// outlives each of their suspensions, and it keeps the page object alive even after the page is
// unmounted.
struct ProtocolTestRun::Run {
  std::shared_ptr<HomePageState> page;
  VpnServer server;
  std::int64_t serverId = 0;
  ProtocolTestCandidates candidates;
  std::string scope;
  ProtocolTestCallbacks callbacks;
  api::CorvaneRequestCancellation cancellation;
  bool wasConnected = false;
  // Whether the latest stop of the tunnel was confirmed. fullCleanUp tries another stop while this
  // is false and reconnects the user only when it is true.
  bool stopped = false;
  // Set once the first probe of some candidate has finished. It shows that the download endpoint
  // was reachable at least once, which runSteps needs to call a run inconclusive or not.
  bool firstProbeReached = false;
  // A stop of the run kept the kill switch's block up for the next tunnel; the run lifts it at
  // its end unless the user's own tunnel comes back.
  bool killSwitchHeld = false;
  // The same verdicts as in results, keyed by protocol id for the progress callback.
  ProtocolTestOutcomes outcomes;
  std::vector<ProtocolTestResult> results;
  std::optional<std::string> networkSession;
  std::string networkType = "unknown";

  bool alive() const { return page->mounted(); }
  // Whether the next stop keeps the block up: only while the switch is on, so a run without it
  // sends no extra stop at its end.
  bool holdKillSwitch() {
    // The flag is only ever set here, so turning the switch off in the middle of a run does not
    // make the cleanup forget a block that an earlier stop kept.
    if (page->settings().preferences.killSwitch) killSwitchHeld = true;
    return page->settings().preferences.killSwitch;
  }
  bool cancelled() const { return cancellation.isCancelled(); }
  void progress(ProtocolTestPhase phase, std::optional<std::int64_t> id) const {
    if (callbacks.onProgress) callbacks.onProgress(phase, id, outcomes);
  }
  void message(const std::string &text) const {
    if (callbacks.onMessage) callbacks.onMessage(text);
  }
};

ProtocolTestRun::ProtocolTestRun(ProtocolTestRunEnvironment environment)
    : env_(std::move(environment)) {
  // The run id is made from *env_.random without a check, so a source has to be present from here
  // on.
  if (!env_.random) env_.random = api::CorvaneRandomSource::system();
}

bool ProtocolTestRun::canRunProtocolTests(const HomePageState &page) {
  return page.settings().capabilities.supportsLifecycle;
}

// Builds a list with one entry per protocol id, because outcomes are recorded by id. A repeated id
// keeps its first position but takes the later option: ids 3, 5, 3 give 3 with the third option,
// then 5.
ProtocolTestCandidates ProtocolTestRun::candidates(
    const std::vector<ProtocolPreferenceOption> &options) {
  ProtocolTestCandidates list;
  for (const ProtocolPreferenceOption &option : options) {
    const std::optional<std::int64_t> id = option.backendProtocol.id;
    if (!id || *id < 1 || option.backendProtocol.access.canConnect == false) continue;
    const auto known = std::find_if(list.begin(), list.end(),
                                    [&](const auto &entry) { return entry.first == *id; });
    if (known != list.end()) {
      known->second = option;
    } else {
      list.emplace_back(*id, option);
    }
  }
  return list;
}

// The active server is used as it is when its profile has a test server id. Otherwise it stands
// for a region, and the servers of that region are collected, filtered and searched for the best
// match.
std::optional<VpnServer> ProtocolTestRun::testServer(const HomePageState &page) {
  const std::optional<VpnServer> active = page.resolveActiveServer();
  if (!active) return std::nullopt;
  if (ProtocolBenchmarks::testServerId(&active->profile)) return active;
  const std::optional<std::string> group = active->regionGroupKey();
  if (!group) return std::nullopt;

  std::vector<VpnServer> found;
  if (const std::optional<std::vector<domain::VpnProfile>> physical =
          api::physicalServerProfilesForRegion(
              *page.selection().catalogSummary,
              parseInt(tagValue(active->profile, "backend-region-id")),
              tagValue(active->profile, "backend-region-slug"));
      physical && !physical->empty()) {
    for (const domain::VpnProfile &profile : *physical) {
      found.push_back(VpnServer{profile, std::nullopt, ServerHealthStatus::ready});
    }
  } else {
    // Used when the catalogue gives no physical servers for the region, whether that is nullopt or
    // an empty list.
    for (const VpnServer &listed : page.selection().servers) {
      if (listed.regionGroupKey() == group) found.push_back(listed);
    }
  }
  std::vector<VpnServer> kept;
  for (const VpnServer &candidate : found) {
    if (!ProtocolBenchmarks::testServerId(&candidate.profile)) continue;
    // The same bounds that runProtocolTest puts on its candidates: at least one testable protocol
    // and at most kMaxCandidates.
    const std::size_t count =
        candidates(page.protocolOptions().protocolPreferenceOptions(page, candidate.profile))
            .size();
    if (count >= 1 && count <= kMaxCandidates) kept.push_back(candidate);
  }
  if (kept.empty()) return std::nullopt;
  // Among the remaining servers, the one the current profile was issued for comes first, so the
  // test stays on the server in use. Without a match the first one kept is taken.
  if (page.connection().activeIssuedProfile) {
    const std::optional<std::int64_t> issued =
        issuedServerId(*page.connection().activeIssuedProfile);
    for (const VpnServer &candidate : kept) {
      if (issued && ProtocolBenchmarks::testServerId(&candidate.profile) == issued) {
        return candidate;
      }
    }
  }
  return kept.front();
}

// Both halves count: an answer that came through another Corvane server says nothing about the
// tunnel under test. A matched server without an id compares as nullopt and never equals serverId.
bool ProtocolTestRun::testExitMatches(const api::Json &answer, std::int64_t serverId) {
  const api::VisitorNetworkStatus status = api::VisitorNetworkStatus::fromJson(answer);
  return status.isBehindCorvane && api::readInt(status.matchedServer, "id") == serverId;
}

QCoro::Task<std::optional<std::string>> ProtocolTestRun::testScope(
    std::shared_ptr<HomePageState> page, bool recoverMissingAccount) {
  std::weak_ptr<HomePageState> weak = page;
  // Named first: GCC 12 destroys a temporary of a co_await expression twice, and twice
  // released, this weak reference freed the page's control block while others still used it.
  std::function<std::shared_ptr<api::ControlPlaneService>()> controlPlane =
      [weak]() -> std::shared_ptr<api::ControlPlaneService> {
    // The service is looked up again at each call instead of being captured once. The lambda holds
    // the page weakly, so a stored copy of it does not keep the page alive, and it returns null
    // once the page is gone.
    const auto live = weak.lock();
    return live ? live->controlPlaneService() : nullptr;
  };
  QCoro::Task<std::optional<std::string>> scoping =
      ProtocolBenchmarks::testScope<api::ControlPlaneService>(std::move(controlPlane),
                                                              recoverMissingAccount);
  co_return co_await std::move(scoping);
}

// Without a session tracker there is no session, and runSteps then stores the network type as
// "unknown".
std::optional<std::string> ProtocolTestRun::testNetworkSession(const HomePageState &page) const {
  return env_.networkSession ? env_.networkSession->testNetworkSession(page.network().networkPath)
                             : std::nullopt;
}

QCoro::Task<std::optional<ProtocolTestReport>> ProtocolTestRun::runProtocolTest(
    std::shared_ptr<HomePageState> page, VpnServer server,
    std::vector<ProtocolPreferenceOption> options, std::string scope,
    ProtocolTestCallbacks callbacks) {
  if (!canRunProtocolTests(*page)) co_return std::nullopt;
  const std::optional<std::int64_t> serverId = ProtocolBenchmarks::testServerId(&server.profile);
  // The server is worked out again from the page, since the selection may have moved on after the
  // caller chose one. The ids must still agree.
  const std::optional<VpnServer> current = testServer(*page);
  // Nothing else may be working on the tunnel: no connect, no native disconnect and no other test,
  // whose presence shows as a cancellation held by the page.
  const bool ready = page->controlPlaneService() && page->controlPlane() && serverId && current &&
                     ProtocolBenchmarks::testServerId(&current->profile) == serverId &&
                     !page->connection().connectionActionInFlight &&
                     !page->reconnection().nativeDisconnectInFlight &&
                     !page->protocolTestTunnel().protocolTestCancellation;
  // A tunnel that is still on its way up blocks the test. A connected one does not, because
  // runSteps takes it down itself and fullCleanUp brings it back.
  const bool engaged = page->isStopConnectionRequest() &&
                       page->connection().connectionState != ConnectionStateType::connected;
  if (!ready || engaged) {
    if (callbacks.onMessage) callbacks.onMessage(kWaitForVpn);
    co_return std::nullopt;
  }
  ProtocolTestCandidates list = candidates(options);
  // Ends without a message, unlike the check above, because waiting for the VPN would not change
  // the number of candidates.
  if (list.empty() || list.size() > kMaxCandidates) co_return std::nullopt;

  auto run = std::make_shared<Run>();
  run->page = page;
  run->server = std::move(server);
  run->serverId = *serverId;
  run->candidates = std::move(list);
  run->scope = std::move(scope);
  run->callbacks = std::move(callbacks);
  run->cancellation = api::CorvaneRequestCancellation(page->clock());
  // Recorded before the first stop changes the state. It decides whether permission is asked for
  // and whether the user's VPN is restored at the end.
  run->wasConnected = page->connection().connectionState == ConnectionStateType::connected;
  // The old message is cleared and the network baseline taken before beginProtocolTest. From then
  // on the page holds the cancellation, and interruptProtocolTest and handleNetworkPathChange act
  // on these two members.
  stopMessage_.reset();
  runNetworkIdentity_ =
      ProtocolBenchmarks::confirmedTestNetworkIdentity(page->network().networkPath);
  page->setHomeState([&] { page->beginProtocolTest(run->cancellation); });
  co_return co_await runSteps(run);
}

QCoro::Task<std::optional<ProtocolTestReport>> ProtocolTestRun::runSteps(std::shared_ptr<Run> run) {
  HomePageState &page = *run->page;
  if (!run->wasConnected) {
    bool granted = false;
    try {
      // An exception counts as not granted, and so does a cancellation. Only a refusal is reported
      // to the user; a cancelled run ends silently here.
      granted =
          co_await api::untilCancelled(page.platform().requestVpnPermission(), run->cancellation);
    } catch (...) {
      granted = false;
    }
    if (!granted || run->cancelled()) {
      if (!run->cancelled() && run->alive()) run->message(kPermissionDenied);
      // No tunnel has been touched yet, so the short cleanup, which neither disconnects nor
      // reconnects, is enough.
      shortCleanUp(*run);
      co_return std::nullopt;
    }
  }
  if (!run->alive()) {
    shortCleanUp(*run);
    co_return std::nullopt;
  }

  // Claimed without a profile id for now; testOneProtocol claims again with the issued profile's
  // id once it is known.
  page.setHomeState([&] { page.claimProtocolTestTunnel(std::nullopt); });
  page.catalogue().pausePublicIpLookup(page);

  std::optional<ProtocolTestReport> report;
  // C++ does not allow co_await inside a catch handler. The exception is therefore kept here, and
  // the cleanup is awaited after the try block before it is thrown on.
  std::exception_ptr escaped;
  try {
    // The first stop must be confirmed before any candidate connects, or the old tunnel could
    // carry the probes. Only the stop of a connected tunnel may keep the kill switch's block up.
    if (run->wasConnected) {
      run->stopped = co_await page.disconnectNative(
          DisconnectOptions{.confirmStopped = true, .keepKillSwitch = run->holdKillSwitch()});
    } else {
      run->stopped =
          co_await page.disconnectAndConfirmNativeShutdown(page.connection().connectionGeneration);
    }
    if (!run->alive()) {
      co_await fullCleanUp(run);
      co_return std::nullopt;
    }
    if (!run->stopped || run->cancelled()) {
      // The reason given by interruptProtocolTest wins over the general messages.
      run->message(stopMessage_.value_or(run->stopped ? kCancelled : kPreviousUnconfirmed));
      co_await fullCleanUp(run);
      co_return std::nullopt;
    }
    run->networkSession = testNetworkSession(page);
    run->networkType = ProtocolBenchmarks::testNetworkType(page.network().networkPath);

    for (const auto &[id, option] : run->candidates) {
      if (!run->alive()) {
        co_await fullCleanUp(run);
        co_return std::nullopt;
      }
      if (run->cancelled()) {
        run->stopped = true;
        break;
      }
      bool leave = false;
      co_await testOneProtocol(run, id, option, leave);
      if (!run->alive()) {
        co_await fullCleanUp(run);
        co_return std::nullopt;
      }
      // Results recorded so far are kept. The report is still built from them, but as an
      // incomplete one.
      if (leave) break;
    }

    // The report is saved under this scope, so it is read again after the tests. If it has changed
    // or cannot be read, the results are dropped rather than filed under a scope they no longer
    // belong to.
    std::optional<std::string> scopeNow;
    try {
      scopeNow = co_await testScope(run->page);
    } catch (...) {
      scopeNow.reset();
    }
    if (!run->alive() || scopeNow != run->scope) {
      co_await fullCleanUp(run);
      co_return std::nullopt;
    }
    // The most specific reason comes first: the interruption, then an unconfirmed stop, then a
    // plain cancellation. Any of them also makes the report incomplete.
    std::optional<std::string> endMessage = stopMessage_;
    if (!endMessage && !run->stopped) endMessage = kTestTunnelUnconfirmed;
    if (!endMessage && run->cancelled()) endMessage = kCancelled;
    if (endMessage) run->message(*endMessage);
    if (run->results.empty()) {
      co_await fullCleanUp(run);
      co_return std::nullopt;
    }

    // Each candidate must have a recorded result: three results for four candidates are not a
    // complete run.
    const bool complete = !endMessage && run->results.size() == run->candidates.size();
    // If no candidate finished even its first probe and at least one failed in the download, the
    // cause may be the download endpoint and not the protocols. Such a report is saved, but with
    // isComplete false.
    const bool inconclusive =
        complete && !run->firstProbeReached &&
        std::any_of(run->results.begin(), run->results.end(),
                    [](const ProtocolTestResult &r) { return isDownloadOutcome(r.outcome); });
    // std::all_of is true for an empty list; the return above for empty results keeps that case
    // out.
    const auto all = [&](ProtocolTestOutcome outcome) {
      return std::all_of(run->results.begin(), run->results.end(),
                         [&](const ProtocolTestResult &r) { return r.outcome == outcome; });
    };
    const bool anyPassed = std::any_of(
        run->results.begin(), run->results.end(),
        [](const ProtocolTestResult &r) { return r.outcome == ProtocolTestOutcome::passed; });
    if (inconclusive) {
      run->message(kInconclusive);
    } else if (complete && all(ProtocolTestOutcome::setupFailed)) {
      run->message(kSetupFailed);
    } else if (complete && !anyPassed) {
      run->message(kNonePassedThisTest);
    }

    ProtocolTestReport built;
    built.runId = api::CorvaneIdempotencyKey::create("protocol-test", *page.clock(), *env_.random);
    built.serverId = run->serverId;
    built.completedAt = page.clock()->now();
    // The network type is only stored together with a session; without one it stays "unknown" even
    // if a type was read.
    built.networkType = run->networkSession ? run->networkType : std::string("unknown");
    built.results = run->results;
    built.networkSession = run->networkSession;
    built.useInAuto = false;
    built.isComplete = complete && !inconclusive;
    // A failed save is reported but does not lose the run: the caller still receives the report.
    try {
      if (env_.store) env_.store->save(run->scope, built);
    } catch (...) {
      run->message(kSaveFailed);
    }
    report = std::move(built);
  } catch (...) {
    escaped = std::current_exception();
  }
  // The cleanup runs before the rethrow, so the caller sees the exception only after the page has
  // been released from the test.
  if (escaped) {
    if (run->alive() && !run->cancelled()) run->message(kCouldNotComplete);
    co_await fullCleanUp(run);
    std::rethrow_exception(escaped);
  }
  co_await fullCleanUp(run);
  co_return report;
}

// Takes one candidate from connecting to the confirmed stop. The first step that fails sets
// outcome, and the later steps are skipped because they run only while it is empty. abandoned
// means that no verdict about the protocol is possible, so nothing is recorded. leave tells
// runSteps to end its loop.
QCoro::Task<> ProtocolTestRun::testOneProtocol(std::shared_ptr<Run> run, std::int64_t id,
                                               ProtocolPreferenceOption option, bool &leave) {
  std::shared_ptr<HomePageState> page = run->page;
  page->claimProtocolTestTunnel(std::nullopt);
  run->progress(ProtocolTestPhase::connecting, id);
  std::optional<ProtocolTestOutcome> outcome;
  std::optional<std::string> profileId;
  std::optional<ProtocolTestDownload> first;
  std::optional<ProtocolTestDownload> main;
  std::optional<ProtocolTestDownload> post;
  bool abandoned = false;

  const auto logProbeFailure = [&](const ProtocolTestDownloadFailure &failure) {
    std::string line = "Protocol test " + std::to_string(id) + ": " +
                       std::string(memberName(failure.failureOutcome)) + ", " +
                       std::to_string(failure.receivedBytes) + "/" +
                       std::to_string(failure.expectedBytes) + " bytes";
    if (failure.statusCode) line += ", HTTP " + std::to_string(*failure.statusCode);
    page->addDiagnosticLog("warn", line + ".");
  };
  // Shared by the three probes. The stopwatch is left unset, so each probe starts its own and its
  // times count from its own start.
  ProtocolTestDownloadOptions probeOptions;
  probeOptions.endpoint = env_.downloadEndpoint;
  probeOptions.clock = page->clock();
  probeOptions.random = env_.random;

  try {
    page->dismissConnectFailure();
    // Named, not temporaries of the awaited expression: GCC 12 mishandles those.
    std::function<QCoro::Task<>()> action = [page, option, server = run->server]() {
      return page->connectSelectedProfile(option, server);
    };
    QCoro::Task<> connect = page->runConnectionAction(std::move(action));
    co_await api::untilCancelled(std::move(connect), run->cancellation);
  } catch (...) {
    // After a cancellation the exception says nothing about the protocol. Any other one means that
    // the connection could not even be set up.
    if (run->cancelled()) {
      abandoned = true;
    } else {
      outcome = ProtocolTestOutcome::setupFailed;
    }
  }
  // A cancellation or an unmounted page can also follow a connect that returned normally.
  if (!abandoned && (!run->alive() || run->cancelled())) abandoned = true;

  if (!abandoned && !outcome) {
    // A copy, because the page may replace its issued profile while this coroutine is suspended
    // below.
    const std::optional<api::IssuedProfile> issued = page->connection().activeIssuedProfile;
    if (issued && !issued->profileId.empty()) profileId = issued->profileId;
    if (page->connection().connectionState != ConnectionStateType::connected || !issued) {
      outcome = ProtocolTestOutcome::connectionFailed;
    } else if (issuedServerId(*issued) != run->serverId ||
               !issuedUsesProtocol(*issued, option.backendProtocol)) {
      // The tunnel is up, but to another server or with another protocol, so measuring it would
      // credit this candidate with someone else's speed.
      outcome = ProtocolTestOutcome::setupFailed;
    } else {
      // From here the claim carries the profile id, which the stability check compares with the
      // platform's snapshot and which marks the test as finished at the end.
      page->claimProtocolTestTunnel(issued->profile.id);
      // The route check is skipped when the page already holds a verified address for exactly this
      // profile.
      if (page->connection().verifiedIpReportedProfileId != issued->profileId) {
        run->progress(ProtocolTestPhase::checkingRoute, id);
        std::optional<api::Json> answer;
        try {
          const std::int64_t serverId = run->serverId;
          std::function<bool(const api::Json &)> accept = [serverId](const api::Json &seen) {
            return testExitMatches(seen, serverId);
          };
          const std::chrono::milliseconds limit =
              HomePageState::connectionVerificationAttemptTimeout(*page->controlPlane());
          answer = co_await page->controlPlaneService()->verifyVisitor(
              std::move(accept), run->cancellation, issued->identity, limit);
        } catch (...) {
          answer.reset();
        }
        // The answer goes through the same test again, so the verdict does not rest on the filter
        // passed to verifyVisitor alone. If a cancellation ended the check, the outcome set here
        // is discarded below.
        if (!answer || !testExitMatches(*answer, run->serverId)) {
          outcome = ProtocolTestOutcome::trafficUnverified;
        }
      }
      if (!outcome) {
        run->progress(ProtocolTestPhase::downloading, id);
        try {
          first = co_await ProtocolTestDownload::measure(kFirstProbeBytes, run->cancellation,
                                                         probeOptions);
          // Set between the two probes, so a candidate that fails only in the main download still
          // proves the endpoint was reachable.
          run->firstProbeReached = true;
          main = co_await ProtocolTestDownload::measure(kMainProbeBytes, run->cancellation,
                                                        probeOptions);
        } catch (const ProtocolTestDownloadFailure &failure) {
          outcome = failure.failureOutcome;
          logProbeFailure(failure);
        } catch (...) {
          // The exception of a cancelled probe lands here as well. Its outcome is never recorded,
          // because running is false by the time results are stored.
          outcome = ProtocolTestOutcome::downloadFailed;
        }
      }
      if (!outcome) {
        run->progress(ProtocolTestPhase::checkingStability, id);
        // A false return is treated as a cancellation during the pause, which leaves the candidate
        // without a verdict.
        const bool paused = co_await run->cancellation.wait(kStabilityPause);
        if (!paused) {
          abandoned = true;
        } else {
          try {
            post = co_await ProtocolTestDownload::measure(kPostPauseProbeBytes, run->cancellation,
                                                          probeOptions);
            // The read has a time limit, so a platform that does not answer cannot hold up the
            // run. A read that throws ends as unstable in the last handler.
            const domain::VpnConnectionSnapshot snapshot =
                co_await withTimeout(page->platform().getConnectionSnapshot(), page->clock(),
                                     HomePageState::kSnapshotReadLimit);
            // A finished download is not enough: the tunnel must not have been interrupted, and
            // the platform must still report the claimed profile as connected.
            const bool steady =
                !page->protocolTestTunnel().protocolTestTunnelInterrupted &&
                snapshot.stage == domain::VpnConnectionStage::connected &&
                snapshot.activeProfileId == page->protocolTestTunnel().protocolTestTunnelId;
            outcome = steady ? ProtocolTestOutcome::passed : ProtocolTestOutcome::unstable;
          } catch (const ProtocolTestDownloadFailure &failure) {
            outcome = failure.failureOutcome;
            logProbeFailure(failure);
          } catch (...) {
            outcome = ProtocolTestOutcome::unstable;
          }
        }
      }
    }
  }

  // The step's end: the test tunnel goes down whatever happened.
  const bool running = !run->cancelled();
  // An interruption overrides whatever was found before, even a passed result.
  if (page->protocolTestTunnel().protocolTestTunnelInterrupted)
    outcome = ProtocolTestOutcome::unstable;
  // Read before the release on the next line, because it depends on the tunnel id and the
  // interrupted flag of the current claim.
  const bool finished = page->protocolTestTunnel().protocolTestTunnelId &&
                        !page->protocolTestTunnel().protocolTestTunnelInterrupted;
  page->releaseProtocolTestTunnel();
  page->claimProtocolTestTunnel(std::nullopt);
  if (run->alive()) {
    if (!run->cancelled()) run->progress(ProtocolTestPhase::switching, id);
    // Ends the connect action first, in case it is still pending after a cancellation, and only
    // then asks for the stop.
    page->abandonConnectionAction();
    run->stopped =
        co_await page->disconnectNative(DisconnectOptions{.confirmStopped = true,
                                                          .protocolTestFinished = finished,
                                                          .keepKillSwitch = run->holdKillSwitch()});
    // The marker goes only after a confirmed stop. Otherwise it stays, so that
    // recoverAbandonedProtocolTest can still find the tunnel.
    if (run->stopped && env_.store) env_.store->clearActiveProfile();
  }
  if (!run->alive()) co_return;
  // running was read before the disconnect, so a cancellation that arrives during the stop does
  // not throw away a verdict already reached; leave still ends the loop.
  if (running && !abandoned) {
    const ProtocolTestOutcome recorded = outcome.value_or(ProtocolTestOutcome::unstable);
    run->outcomes[id] = recorded;
    ProtocolTestResult result;
    result.protocolId = id;
    result.outcome = recorded;
    result.profileId = profileId;
    // Measurements taken before a failure are kept: when the main probe fails, the result still
    // has the latency of the first one. That latency is the first probe's time to its first byte,
    // with opening the connection included.
    if (first) result.latencyMs = first->firstByteMs;
    if (main) {
      result.downloadBytes = main->byteCount;
      result.downloadMs = main->durationMs;
      result.transferStallCount = main->stallCount;
      result.transferStallMs = main->stallMs;
    }
    if (post) result.postPauseFirstByteMs = post->firstByteMs;
    run->results.push_back(std::move(result));
    // Sent after outcomes has been updated, so the callback sees the new verdict while no protocol
    // is active.
    run->progress(ProtocolTestPhase::switching, std::nullopt);
  }
  leave = abandoned || !run->stopped || run->cancelled();
}

// The cleanup for a run that ends before it has touched a tunnel: it only gives back the page's
// test state and the members kept for the run.
void ProtocolTestRun::shortCleanUp(Run &run) {
  HomePageState &page = *run.page;
  run.cancellation.cancel();
  page.setHomeState([&] {
    page.releaseProtocolTestTunnel();
    page.endProtocolTest();
  });
  page.catalogue().ensurePublicIpLookupForCurrentState(page);
  runNetworkIdentity_.reset();
  stopMessage_.reset();
  if (run.alive()) page.dismissConnectFailure();
}

// The cleanup for a run that has claimed the tunnel. The order matters: confirm the stop, lift a
// block that nobody needs, release the page, and only then start the user's reconnect.
QCoro::Task<> ProtocolTestRun::fullCleanUp(std::shared_ptr<Run> run) {
  std::shared_ptr<HomePageState> page = run->page;
  run->cancellation.cancel();
  if (page->protocolTestTunnel().protocolTestTunnelId) page->claimProtocolTestTunnel(std::nullopt);
  // Another try for a stop that was never confirmed, or never reached because of an exception. A
  // throw here leaves stopped false and leads to the unconfirmed message below.
  if (!run->stopped && run->alive()) {
    page->abandonConnectionAction();
    try {
      run->stopped = co_await page->disconnectNative(DisconnectOptions{.confirmStopped = true});
    } catch (...) {
      run->stopped = false;
    }
    if (run->stopped && env_.store) env_.store->clearActiveProfile();
  }
  // Worked out once and used twice: when the user's tunnel comes back, the block stays up for it;
  // when it does not, the block is lifted here.
  const bool restores =
      run->alive() && run->stopped && run->wasConnected && !page->reconnection().appExitInProgress;
  if (run->killSwitchHeld && run->stopped && run->alive() && !restores) {
    // No tunnel follows the last test tunnel: a plain stop lifts the block.
    try {
      co_await page->disconnectAndConfirmNativeShutdown(page->connection().connectionGeneration);
    } catch (...) {
      page->addDiagnosticLog("warn", "Could not lift the kill switch after the protocol test.");
    }
  }
  page->setHomeState([&] { page->releaseProtocolTestTunnel(); });
  // After a run that began connected, the reconnect follows instead of this lookup.
  if (run->stopped && !run->wasConnected)
    page->catalogue().ensurePublicIpLookupForCurrentState(*page);
  // Comes before restoreDetached, so the reconnect starts on a page that no longer has a test in
  // progress.
  page->setHomeState([&] { page->endProtocolTest(); });
  runNetworkIdentity_.reset();
  stopMessage_.reset();
  if (!run->alive()) co_return;
  // A failure still shown at this point came from a test connection and should not look like one
  // of the user's own.
  if (run->stopped && page->connection().connectFailure) {
    page->dismissConnectFailure();
  }
  // No reconnect is started while the test tunnel may still be up; restores is already false in
  // this case.
  if (!run->stopped) {
    page->noteTunnelStopUnconfirmed();
    run->message(kDisconnectUnconfirmed);
    co_return;
  }
  if (restores) {
    // Not waited for: the run has ended; the reconnect is a connection action of its own.
    restoreDetached(this, page, run->callbacks.onRecovery, run->killSwitchHeld);
  }
}

// Nobody awaits this coroutine, so it catches the exceptions of both steps and logs them. It
// shares ownership of the page, but self is a plain pointer, so the ProtocolTestRun has to outlive
// the reconnect.
QCoro::Task<> ProtocolTestRun::restoreDetached(ProtocolTestRun *self,
                                               std::shared_ptr<HomePageState> page,
                                               std::function<void(const std::string &)> onRecovery,
                                               bool killSwitchHeld) {
  try {
    co_await self->restoreBenchmarkVpn(page, std::move(onRecovery));
  } catch (...) {
    page->addDiagnosticLog("warn", "Reconnecting the VPN after the protocol test failed.");
  }
  // The block the run kept was for this tunnel; when it did not come back and nothing else is
  // wanted, it must not stay up over an idle machine.
  if (killSwitchHeld && page->mounted() && !page->isStopConnectionRequest()) {
    try {
      co_await page->disconnectAndConfirmNativeShutdown(page->connection().connectionGeneration);
    } catch (...) {
      page->addDiagnosticLog("warn", "Could not lift the kill switch after the protocol test.");
    }
  }
}

QCoro::Task<> ProtocolTestRun::restoreBenchmarkVpn(
    std::shared_ptr<HomePageState> page, std::function<void(const std::string &)> onRecovery) {
  if (onRecovery) onRecovery(kReconnecting);
  // The page is passed to reconnectUserVpn by value, so that coroutine holds its own reference and
  // does not depend on the lambda's capture.
  std::function<QCoro::Task<>()> action = [page]() { return reconnectUserVpn(page); };
  co_await page->runConnectionAction(std::move(action));
  if (page->mounted() && onRecovery) {
    // Judged by the connection state and not by the action returning, since reconnectUserVpn also
    // returns normally when the connection failed.
    onRecovery(page->connection().connectionState == ConnectionStateType::connected
                   ? kReconnected
                   : kNotReconnected);
  }
}

// Does nothing without a running test or after its cancellation, so the first reason given is the
// one the user sees.
void ProtocolTestRun::interruptProtocolTest(HomePageState &page, const std::string &message) {
  if (!page.protocolTestTunnel().protocolTestCancellation ||
      page.protocolTestTunnel().protocolTestCancellation->isCancelled())
    return;
  // Stored before the cancellation fires, because the run may resume at once and reads this
  // message to explain why it ended.
  stopMessage_ = message;
  page.addDiagnosticLog("info", message);
  api::CorvaneRequestCancellation(page.protocolTestTunnel().protocolTestCancellation.value())
      .cancel();
}

void ProtocolTestRun::handleNetworkPathChange(
    HomePageState &page, const std::optional<platform::VpnNetworkPathSnapshot> &previous,
    const platform::VpnNetworkPathSnapshot &current) {
  // The session tracker hears of each change, also when no test is running; the rest concerns a
  // running test only.
  if (env_.networkSession) env_.networkSession->handleNetworkPathChange(previous, current);
  if (!page.protocolTestTunnel().protocolTestCancellation) return;
  const std::optional<std::string> identity =
      ProtocolBenchmarks::confirmedTestNetworkIdentity(page.network().networkPath);
  // An unconfirmed network is not taken as a change. If the run began on one, the first confirmed
  // identity becomes the baseline. For the sequence none, A, none, A, B, only B interrupts the
  // test.
  if (!identity) return;
  if (!runNetworkIdentity_) {
    runNetworkIdentity_ = identity;
  } else if (*runNetworkIdentity_ != *identity) {
    interruptProtocolTest(page, kNetworkChanged);
  }
}

// Handles a marker that an earlier test left in the store. Without a marker, or with one that no
// longer matches a running tunnel, the snapshot is returned unchanged.
QCoro::Task<domain::VpnConnectionSnapshot> ProtocolTestRun::recoverAbandonedProtocolTest(
    std::shared_ptr<HomePageState> page, domain::VpnConnectionSnapshot snapshot) {
  const std::optional<std::string> marker = env_.store ? env_.store->activeProfile() : std::nullopt;
  if (!marker) co_return snapshot;
  if (snapshot.activeProfileId == marker &&
      snapshot.stage != domain::VpnConnectionStage::disconnected) {
    page->addDiagnosticLog("info", "Stopping the tunnel an interrupted protocol test left behind.");
    const bool confirmed =
        co_await page->disconnectAndConfirmNativeShutdown(page->connection().connectionGeneration);
    if (confirmed) {
      env_.store->clearActiveProfile();
      // The given snapshot describes the tunnel that has just been stopped, so a default one is
      // returned in its place.
      co_return domain::VpnConnectionSnapshot{};
    }
    // The marker is kept here, so a later call can try the stop again. The caller gets the same
    // snapshot turned into an error.
    page->noteTunnelStopUnconfirmed();
    domain::VpnConnectionSnapshot failed = snapshot;
    failed.stage = domain::VpnConnectionStage::error;
    failed.lastError = kRecoveryUnconfirmed;
    co_return failed;
  }
  // The marked profile is no longer running, or another one is active, so the marker is out of
  // date and the tunnel is left alone.
  env_.store->clearActiveProfile();
  co_return snapshot;
}

}  // namespace corvane::home
