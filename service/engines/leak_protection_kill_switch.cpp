/*
 * Blocks traffic outside the tunnel with Windows Filtering Platform filters, leaving open
 * loopback, DHCP, the tunnel adapters and the engine programs. Arm starts a background loop that
 * repeats Install until it succeeds, time runs out or the request is outdated; Disarm takes the
 * filters away. Both move a generation number on, which is how a late loop learns that it has been
 * replaced. The state lock and the filters lock are never held together, and arm threads share
 * ownership of Core with the object.
 */
#include "service/engines/leak_protection_kill_switch.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace corvane::service {
namespace {

using native::FirewallAction;
using native::FirewallCondition;
using native::FirewallField;
using native::FirewallFilter;
using native::FirewallLayer;
using native::FirewallMatch;
using native::FirewallResult;
using native::kFirewallAlreadyExists;
using native::kFirewallOk;

const std::vector<FirewallLayer> kOutbound = {FirewallLayer::ConnectV4, FirewallLayer::ConnectV6};
const std::vector<FirewallLayer> kInbound = {FirewallLayer::RecvAcceptV4,
                                             FirewallLayer::RecvAcceptV6};
const std::vector<FirewallLayer> kBoth = {FirewallLayer::ConnectV4, FirewallLayer::ConnectV6,
                                          FirewallLayer::RecvAcceptV4, FirewallLayer::RecvAcceptV6};

struct FilterSet {
  const char *name;
  std::vector<FirewallLayer> layers;
  FirewallAction action;
  std::uint8_t weight;
  std::vector<FirewallCondition> conditions;
};

// Within a sublayer the matching filter of highest weight decides, and one without conditions
// matches everything on its layer. The blocks at 0 therefore catch only what no permit took:
// loopback and DHCP at 8, and from Install the tunnel interfaces at 10 and engines at 12.
std::vector<FilterSet> BaseFilters() {
  return {
      {"CorvaneVPN block outbound", kOutbound, FirewallAction::Block, 0, {}},
      {"CorvaneVPN block inbound", kInbound, FirewallAction::Block, 0, {}},
      {"CorvaneVPN permit loopback",
       kBoth,
       FirewallAction::Permit,
       8,
       {{FirewallField::Flags, FirewallMatch::FlagsAllSet, native::kFirewallFlagIsLoopback, {}}}},
      {"CorvaneVPN permit DHCP",
       {FirewallLayer::ConnectV4},
       FirewallAction::Permit,
       8,
       {{FirewallField::IpProtocol, FirewallMatch::Equal, 17, {}},
        {FirewallField::RemotePort, FirewallMatch::Equal, 67, {}}}},
  };
}

}  // namespace

std::string FormatWfpError(const std::string &message, std::uint32_t code) {
  char hex[16];
  // Padded to eight digits: code 5 shows as "(0x00000005)".
  std::snprintf(hex, sizeof hex, "%08x", code);
  return message + " (0x" + hex + ")";
}

std::vector<std::string> ListTunnelAdapterNames() {
  return {"CorvaneVPN", "CorvaneVPN OpenVPN", "corvane-xray0"};
}

std::vector<std::uint64_t> FindAdapterLuids(native::AdapterTable &adapters,
                                            const std::vector<std::string> &names) {
  std::vector<std::uint64_t> luids;
  for (const auto &adapter : adapters.ListAdapters()) {
    for (const auto &name : names) {
      const std::string &alias = adapter.alias;
      // A name matches itself or itself followed by a blank: "CorvaneVPN" takes "CorvaneVPN 2" but
      // not "CorvaneVPN2". It also takes "CorvaneVPN OpenVPN", which Install has to allow for.
      const bool matches =
          alias == name || (alias.size() > name.size() &&
                            alias.compare(0, name.size(), name) == 0 && alias[name.size()] == ' ');
      if (!matches) continue;
      if (std::find(luids.begin(), luids.end(), adapter.luid) == luids.end()) {
        luids.push_back(adapter.luid);
      }
      break;
    }
  }
  return luids;
}

struct LeakProtectionKillSwitch::Core {
  KillSwitchDependencies dependencies;
  KillSwitchState state;
  LeakProtectionFilters filters;
  std::mutex threadsLock;
  std::condition_variable threadsDone;
  int runningThreads = 0;

  // Under the filters lock.
  bool OpenEngine(std::string &error) {
    if (filters.engineSession) return true;
    // Stays local until provider and sublayer are both registered, so a failure halfway drops the
    // session and the next attempt begins afresh. The keys are fixed, hence an object that already
    // exists counts as success.
    std::unique_ptr<native::FirewallSession> session;
    FirewallResult code = dependencies.firewall->OpenSession(kKillSwitchSessionName, true, session);
    if (code != kFirewallOk || !session) {
      error = FormatWfpError("Could not open the Windows Filtering Platform", code);
      return false;
    }
    code = session->AddProvider(
        {kLeakProtectionProviderKey, "CorvaneVPN", "CorvaneVPN leak protection", false});
    if (code != kFirewallOk && code != kFirewallAlreadyExists) {
      error = FormatWfpError("Could not register the filtering provider", code);
      return false;
    }
    code = session->AddSublayer({kLeakProtectionSublayerKey, "CorvaneVPN kill switch", "",
                                 kLeakProtectionProviderKey, 0xFFFF, false});
    if (code != kFirewallOk && code != kFirewallAlreadyExists) {
      error = FormatWfpError("Could not register the filtering sublayer", code);
      return false;
    }
    filters.engineSession = std::move(session);
    return true;
  }

  // Under the filters lock.
  FirewallResult AddFilter(FirewallLayer layer, const char *name, FirewallAction action,
                           std::uint8_t weight, const std::vector<FirewallCondition> &conditions) {
    FirewallFilter filter;
    filter.name = name;
    filter.providerKey = kLeakProtectionProviderKey;
    filter.sublayerKey = kLeakProtectionSublayerKey;
    filter.layer = layer;
    filter.action = action;
    filter.weight = weight;
    filter.conditions = conditions;
    std::uint64_t id = 0;
    const FirewallResult code = filters.engineSession->AddFilter(filter, id);
    if (code == kFirewallOk) filters.filterIds.push_back(id);
    return code;
  }

  // Adds the filter on each layer; the number added.
  int AddOnLayers(const std::vector<FirewallLayer> &layers, const char *name, FirewallAction action,
                  std::uint8_t weight, const std::vector<FirewallCondition> &conditions) {
    // A layer that refuses the filter is passed over, so a failure on IPv6 still leaves the IPv4
    // permit; the caller judges the count.
    int added = 0;
    for (FirewallLayer layer : layers) {
      if (AddFilter(layer, name, action, weight, conditions) == kFirewallOk) ++added;
    }
    return added;
  }

  // Replaces the whole filter set in one transaction. Deletions and additions take effect together
  // at the commit, so arming again opens no gap between the old blocks and the new, and a failed
  // attempt keeps the former set.
  bool Install(const std::vector<std::string> &adapterNames,
               const std::vector<std::string> &executables, std::string &error,
               std::int32_t generation) {
    std::lock_guard lock(filters.lock);
    // A disarm that came after this arm's check wins: it has moved the
    // generation on before taking this lock.
    if (state.generation.load() != generation) {
      error = "A newer kill switch request replaced this one.";
      return false;
    }
    if (!OpenEngine(error)) return false;
    native::FirewallSession &session = *filters.engineSession;
    FirewallResult code = session.BeginTransaction();
    if (code != kFirewallOk) {
      error = FormatWfpError("Could not begin a filtering transaction", code);
      return false;
    }
    // The old ids are kept because an abort brings those filters back, and filterIds must then
    // name them again for a later removal.
    const std::vector<std::uint64_t> previous = std::move(filters.filterIds);
    filters.filterIds.clear();
    for (std::uint64_t id : previous) session.DeleteFilterById(id);
    auto fail = [&](std::string text) {
      session.AbortTransaction();
      filters.filterIds = previous;
      error = std::move(text);
      return false;
    };

    for (const auto &filter : BaseFilters()) {
      for (FirewallLayer layer : filter.layers) {
        code = AddFilter(layer, filter.name, filter.action, filter.weight, filter.conditions);
        if (code != kFirewallOk) {
          return fail(FormatWfpError("Could not add a leak protection filter", code));
        }
      }
    }

    int permittedInterfaces = 0;
    std::vector<std::uint64_t> luids = FindAdapterLuids(*dependencies.adapters, adapterNames);
    // Leaving the name out of the list would not be enough, since "CorvaneVPN" matches the OpenVPN
    // adapter too; its LUID is erased instead. With no callback set, the session counts as not
    // running. The callback runs under the filters lock, so it must not call anything here that
    // takes that lock.
    if (!dependencies.openVpnSessionRunning || !dependencies.openVpnSessionRunning()) {
      for (std::uint64_t luid : FindAdapterLuids(*dependencies.adapters, {"CorvaneVPN OpenVPN"})) {
        std::erase(luids, luid);
      }
    }
    for (std::uint64_t luid : luids) {
      const FirewallCondition onInterface{
          FirewallField::LocalInterface, FirewallMatch::Equal, luid, {}};
      if (AddOnLayers(kBoth, "CorvaneVPN permit tunnel interface", FirewallAction::Permit, 10,
                      {onInterface}) > 0) {
        ++permittedInterfaces;
      }
    }
    // The base blocks alone would cut off the tunnel as well, so they are rolled back; RunArmLoop
    // tries again in case the adapter is still to come.
    if (permittedInterfaces == 0) return fail(kNoTunnelAdapterText);

    for (const auto &executable : executables) {
      std::string appId;
      // A program without an app id is left out and does not fail the attempt. The permit names no
      // interface, so an engine can reach its server outside the tunnel.
      if (session.GetAppIdFromFileName(executable, appId) != kFirewallOk) continue;
      AddOnLayers(kBoth, "CorvaneVPN permit engine", FirewallAction::Permit, 12,
                  {{FirewallField::AppId, FirewallMatch::Equal, 0, appId}});
    }

    code = session.CommitTransaction();
    if (code != kFirewallOk) {
      return fail(FormatWfpError("Could not commit the leak protection rules", code));
    }
    return true;
  }

  // When the transaction cannot begin or commit, closing the session at the end does the removal.
  // The next Install then opens a new session.
  void Remove() {
    std::lock_guard lock(filters.lock);
    if (filters.engineSession) {
      native::FirewallSession &session = *filters.engineSession;
      if (session.BeginTransaction() == kFirewallOk) {
        for (std::uint64_t id : filters.filterIds) session.DeleteFilterById(id);
        filters.filterIds.clear();
        if (session.CommitTransaction() != kFirewallOk) session.AbortTransaction();
      }
    }
    // Closing the dynamic session takes whatever is left with it.
    filters.engineSession.reset();
    filters.filterIds.clear();
  }

  void RunArmLoop(std::int32_t generation) {
    native::Clock &clock = *dependencies.clock;
    const std::uint64_t start = clock.TickMillis();
    for (;;) {
      {
        // Checked on each turn, so SetEnabled(false), a newer Arm or a Disarm ends the loop at its
        // next pass.
        std::lock_guard lock(state.lock);
        if (!state.enabled || state.generation.load() != generation) return;
      }
      const auto executables = dependencies.listPermittedExecutables
                                   ? dependencies.listPermittedExecutables()
                                   : std::vector<std::string>{};
      std::string error;
      if (Install(ListTunnelAdapterNames(), executables, error, generation)) return;
      // Tested after the attempt, so even a slow first try is made in full, and the last one may
      // begin up to a retry pause beyond the limit.
      if (clock.TickMillis() - start >= kKillSwitchArmLimitMillis) return;
      clock.SleepMillis(kKillSwitchRetryMillis);
    }
  }
};

LeakProtectionKillSwitch::LeakProtectionKillSwitch(KillSwitchDependencies dependencies)
    : core_(std::make_shared<Core>()) {
  core_->dependencies = std::move(dependencies);
}

LeakProtectionKillSwitch::~LeakProtectionKillSwitch() {
  {
    // Outdates a loop still running before waiting for it; one asleep between attempts notices
    // only when its pause is over.
    std::lock_guard lock(core_->state.lock);
    ++core_->state.generation;
  }
  WaitForArmThreads();
}

// Sets the flag alone: filters already installed stay until they are removed by Disarm or
// RemoveLeakProtectionFilters.
void LeakProtectionKillSwitch::SetEnabled(bool enabled) {
  std::lock_guard lock(core_->state.lock);
  core_->state.enabled = enabled;
}

bool LeakProtectionKillSwitch::IsEnabled() {
  std::lock_guard lock(core_->state.lock);
  return core_->state.enabled;
}

std::int32_t LeakProtectionKillSwitch::Generation() {
  return core_->state.generation.load();
}

void LeakProtectionKillSwitch::Arm() {
  std::int32_t generation = 0;
  {
    std::lock_guard lock(core_->state.lock);
    if (!core_->state.enabled) return;
    generation = ++core_->state.generation;
  }
  {
    std::lock_guard lock(core_->threadsLock);
    // Counted before the thread exists, so a WaitForArmThreads right after Arm cannot see zero and
    // return too early.
    ++core_->runningThreads;
  }
  // The thread needs its own reference: once the count is zero the destructor may finish while the
  // thread is still releasing the lock, and the mutex has to outlive that.
  auto core = core_;
  try {
    std::thread([core, generation] {
      core->RunArmLoop(generation);
      std::lock_guard lock(core->threadsLock);
      --core->runningThreads;
      core->threadsDone.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    // The request is dropped; the generation has moved on all the same.
    std::lock_guard lock(core_->threadsLock);
    --core_->runningThreads;
    core_->threadsDone.notify_all();
  }
}

void LeakProtectionKillSwitch::Disarm() {
  {
    // The number has to move before the removal. An Install already past its check holds the
    // filters lock, so Remove waits and then deletes what it added; one not yet there finds the
    // newer number and gives up. The other way round, a loop could install after the removal.
    std::lock_guard lock(core_->state.lock);
    ++core_->state.generation;
  }
  core_->Remove();
}

bool LeakProtectionKillSwitch::AreLeakProtectionFiltersInstalled() {
  std::lock_guard lock(core_->filters.lock);
  // An open session is not enough, as a failed first attempt can leave one without filters.
  return core_->filters.engineSession != nullptr && !core_->filters.filterIds.empty();
}

// A single attempt on the caller's thread, without regard to the enabled flag. The generation has
// to be the current one, as Generation() gives it, or the call is refused.
bool LeakProtectionKillSwitch::InstallLeakProtectionFilters(
    const std::vector<std::string> &adapterNames, const std::vector<std::string> &executables,
    std::string &error, std::int32_t generation) {
  return core_->Install(adapterNames, executables, error, generation);
}

// Leaves the generation alone, so an arm loop still running may install the filters again; Disarm
// rules that out.
void LeakProtectionKillSwitch::RemoveLeakProtectionFilters() {
  core_->Remove();
}

void LeakProtectionKillSwitch::WaitForArmThreads() {
  std::unique_lock lock(core_->threadsLock);
  core_->threadsDone.wait(lock, [&] { return core_->runningThreads == 0; });
}

}  // namespace corvane::service
