/*
 * Turns firewall filters into nft rules and keeps one inet table in step with them. A session
 * translates a filter to rule text and edits a copy of the committed rules, or its open
 * transaction. Apply then renders the whole set and feeds it to nft, and the set becomes the
 * committed one only if nft succeeds. The engine and its sessions share one state object, whose
 * lock is held through each change, the nft run included. Closing a session takes its rules out
 * again.
 */
#include "native/posix/nftables_firewall.h"

#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "native/posix/system_command.h"

namespace corvane::native {
namespace {

constexpr unsigned kNftLimitMillis = 10000;

// One translated filter. text is the complete nft rule; sublayer and outbound pick its chain,
// weight and block its place there, and session its owner.
struct Rule {
  std::uint64_t id = 0;
  int session = 0;
  std::string sublayer;
  bool outbound = true;
  bool block = false;
  std::uint8_t weight = 0;
  std::string text;
  std::string program;  // the final path of a permitted program
};

using Rules = std::map<std::uint64_t, Rule>;

// The table name goes into the script unquoted, so spaces, braces and newlines must fail here.
bool IsSafeWord(const std::string &text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// A name that fails only costs the rule its comment; the filter is still added.
bool IsSafeComment(const std::string &text) {
  return !text.empty() && text.size() <= 128 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == ' ' || c == '.' || c == '_' || c == '-';
         });
}

// The path is written between quotes, so a quote or newline must not pass. Two dots in a row are
// refused anywhere, even in "a..b".
bool IsSafeCgroupPath(const std::string &text) {
  return !text.empty() && text.find("..") == std::string::npos &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '@' ||
                  c == ':';
         });
}

// These are the protocols named in the set that Translate writes for a port without a protocol;
// change both together.
bool HasPorts(std::uint64_t protocol) {
  return protocol == 6 || protocol == 17 || protocol == 33 || protocol == 132 || protocol == 136;
}

const FirewallCondition *Find(const std::vector<FirewallCondition> &conditions,
                              FirewallField field) {
  for (const auto &condition : conditions) {
    if (condition.field == field) return &condition;
  }
  return nullptr;
}

// The filter as one nft rule, or nullopt when it cannot be stated exactly.
std::optional<Rule> Translate(const FirewallFilter &filter,
                              const NftablesFirewallOptions &options) {
  Rule rule;
  rule.outbound =
      filter.layer == FirewallLayer::ConnectV4 || filter.layer == FirewallLayer::ConnectV6;
  const bool ipv6 =
      filter.layer == FirewallLayer::ConnectV6 || filter.layer == FirewallLayer::RecvAcceptV6;
  rule.block = filter.action == FirewallAction::Block;
  rule.weight = filter.weight;
  rule.sublayer = filter.sublayerKey;
  const char *interfaceWord = rule.outbound ? "oifname" : "iifname";

  // An inet table sees both families, so each rule has to name its own.
  std::string text = ipv6 ? "meta nfproto ipv6" : "meta nfproto ipv4";
  const FirewallCondition *protocol = Find(filter.conditions, FirewallField::IpProtocol);
  const FirewallCondition *port = Find(filter.conditions, FirewallField::RemotePort);
  const FirewallCondition *flags = Find(filter.conditions, FirewallField::Flags);
  const FirewallCondition *local = Find(filter.conditions, FirewallField::LocalInterface);
  const FirewallCondition *program = Find(filter.conditions, FirewallField::AppId);
  // Counts the known fields that are present. Two RemotePort conditions give 1 against a size of
  // 2, so the filter is refused.
  std::size_t understood = 0;
  for (const auto *condition : {protocol, port, flags, local, program}) {
    if (condition == nullptr) continue;
    ++understood;
    if (condition->field != FirewallField::Flags && condition->match != FirewallMatch::Equal) {
      return std::nullopt;
    }
  }
  // A field named twice, or one this engine does not know.
  if (understood != filter.conditions.size()) return std::nullopt;
  if (protocol != nullptr) {
    if (protocol->value > 255) return std::nullopt;
    text += " meta l4proto " + std::to_string(protocol->value);
  }
  if (port != nullptr) {
    if (port->value > 65535 || (protocol != nullptr && !HasPorts(protocol->value))) {
      return std::nullopt;
    }
    // th reads the transport header at fixed places, so the rule must first be limited to
    // protocols that keep ports there.
    if (protocol == nullptr) text += " meta l4proto { tcp, udp, udplite, sctp, dccp }";
    // The remote port is the destination on the way out and the source on the way in. An outbound
    // IPv4 block for protocol 17 and port 53 becomes "meta nfproto ipv4 meta l4proto 17 th dport
    // 53 drop".
    text += (rule.outbound ? " th dport " : " th sport ") + std::to_string(port->value);
  }
  if (flags != nullptr) {
    // Only the loopback flag has an exact counterpart: the lo interface.
    if (flags->match != FirewallMatch::FlagsAllSet || flags->value != kFirewallFlagIsLoopback) {
      return std::nullopt;
    }
    text += std::string(" ") + interfaceWord + " \"lo\"";
  }
  if (local != nullptr) {
    // With no resolver or no such interface the name is empty and fails the check, so the filter
    // is refused, not widened to all interfaces.
    const std::string name = options.interfaceName ? options.interfaceName(local->value) : "";
    if (!IsSafeInterfaceName(name)) return std::nullopt;
    text += std::string(" ") + interfaceWord + " \"" + name + "\"";
  }
  if (program != nullptr) {
    if (program->blob.empty() || !IsSafeCgroupPath(options.programGroupPath) ||
        options.programGroupLevel <= 0) {
      return std::nullopt;
    }
    // The rule matches a cgroup, not a program path, so filters for different programs get the
    // same condition. The path is kept for Apply to pass to admitProgram.
    text += " socket cgroupv2 level " + std::to_string(options.programGroupLevel) + " \"" +
            options.programGroupPath + "\"";
    rule.program = program->blob;
  }
  text += rule.block ? " drop" : " accept";
  if (IsSafeComment(filter.name)) text += " comment \"" + filter.name + "\"";
  rule.text = std::move(text);
  return rule;
}

std::string Render(const std::string &table, const Rules &rules) {
  // Adding the table first makes the delete valid when there is none.
  std::string script = "table inet " + table + "\ndelete table inet " + table + "\n";
  // With no rules the script ends after the delete and leaves no table. Otherwise nft loads the
  // whole script as one transaction, so the old table is replaced without a gap.
  if (rules.empty()) return script;
  std::vector<std::string> sublayers;
  for (const auto &[id, rule] : rules) {
    if (std::find(sublayers.begin(), sublayers.end(), rule.sublayer) == sublayers.end()) {
      sublayers.push_back(rule.sublayer);
    }
  }
  script += "table inet " + table + " {\n";
  for (std::size_t index = 0; index < sublayers.size(); ++index) {
    // Each sublayer has its own base chain per direction. An accept ends only that chain, so
    // another sublayer can still drop the packet, while a drop is final.
    for (const bool outbound : {true, false}) {
      std::vector<const Rule *> chain;
      for (const auto &[id, rule] : rules) {
        if (rule.sublayer == sublayers[index] && rule.outbound == outbound) chain.push_back(&rule);
      }
      if (chain.empty()) continue;
      // The first verdict ends the chain, so higher weights go first: a permit of weight 15 beats
      // a block of weight 3. At equal weight blocks precede permits, and the stable sort leaves
      // the rest in id order.
      std::stable_sort(chain.begin(), chain.end(), [](const Rule *a, const Rule *b) {
        if (a->weight != b->weight) return a->weight > b->weight;
        return a->block && !b->block;
      });
      script += "  chain s" + std::to_string(index) + (outbound ? "_out" : "_in") +
                " {\n    type filter hook " + (outbound ? "output" : "input") +
                " priority filter; policy accept;\n";
      // A broad drop would also stop IPv6 neighbour discovery, which the link needs to work, so
      // these messages are accepted ahead of the weighted rules. Routers lower the hop limit, so
      // 255 shows that a message came from the same link.
      const bool drops = std::any_of(chain.begin(), chain.end(), [](auto *r) { return r->block; });
      if (drops) {
        script += outbound ? "    meta nfproto ipv6 icmpv6 type { nd-router-solicit, "
                             "nd-neighbor-solicit, nd-neighbor-advert } ip6 hoplimit 255 accept\n"
                           : "    meta nfproto ipv6 icmpv6 type { nd-router-advert, "
                             "nd-neighbor-solicit, nd-neighbor-advert, nd-redirect } ip6 hoplimit "
                             "255 accept\n";
      }
      // Rules with the same text, perhaps from different sessions, all stay in the set but are
      // written once. The line remains until the last of them is removed.
      std::vector<std::string> written;
      for (const Rule *rule : chain) {
        if (std::find(written.begin(), written.end(), rule->text) != written.end()) continue;
        written.push_back(rule->text);
        script += "    " + rule->text + "\n";
      }
      script += "  }\n";
    }
  }
  script += "}\n";
  return script;
}

}  // namespace

// Held jointly by the engine and its sessions, so a session can outlive the engine. The mutex is
// not recursive, and interfaceName and admitProgram run under it, so neither may call back into
// the engine or a session.
struct NftablesFirewallEngine::Shared {
  NftablesFirewallOptions options;
  mutable std::mutex lock;
  Rules committed;
  std::uint64_t nextId = 1;
  int nextSession = 1;
  std::string lastScript;
  std::string lastError;

  // Under the lock: makes the table hold exactly these rules.
  FirewallResult Apply(const Rules &rules) {
    if (options.command.empty() || options.command[0].empty()) {
      lastError = "nft is not installed";
      return kFirewallFileNotFound;
    }
    if (!IsSafeWord(options.table)) {
      lastError = "the table name is not one nft is given";
      return kFirewallInvalidParameter;
    }
    // Stored before the run, so LastScript also shows a script that nft refused.
    lastScript = Render(options.table, rules);
    std::vector<std::string> command = options.command;
    // "-f -" makes nft read the script from standard input.
    command.insert(command.end(), {"-f", "-"});
    const CommandResult result = RunSystemCommand(command, kNftLimitMillis, lastScript);
    // nft rejects a script as a whole, so when it refuses a rule the old table stays and committed
    // still describes it.
    if (result.exitCode != 0) {
      lastError = result.output.empty() ? "nft failed" : result.output;
      return kFirewallCommandFailed;
    }
    lastError.clear();
    committed = rules;
    // Runs after the rules are loaded, on each successful Apply, for the programs of the whole set
    // and not just new ones.
    if (options.admitProgram) {
      std::vector<std::string> programs;
      for (const auto &[id, rule] : committed) {
        if (!rule.program.empty() &&
            std::find(programs.begin(), programs.end(), rule.program) == programs.end()) {
          programs.push_back(rule.program);
        }
      }
      for (const auto &program : programs) options.admitProgram(program);
    }
    return kFirewallOk;
  }
};

namespace {

// Changes the shared rules under one session id. Outside a transaction each change runs nft at
// once; inside one, changes gather in pending_ and reach nft together at commit.
class Session final : public FirewallSession {
 public:
  Session(std::shared_ptr<NftablesFirewallEngine::Shared> shared, int id)
      : shared_(std::move(shared)), id_(id) {}

  ~Session() override {
    std::lock_guard lock(shared_->lock);
    Rules left;
    for (const auto &[id, rule] : shared_->committed) {
      if (rule.session != id_) left.emplace(id, rule);
    }
    // Without rules in force from this session, the nft run is skipped.
    if (left.size() != shared_->committed.size()) shared_->Apply(left);
  }

  // Nothing is stored for either call, because Render takes the sublayers from the keys of the
  // rules.
  FirewallResult AddProvider(const FirewallProvider &) override { return kFirewallOk; }
  FirewallResult AddSublayer(const FirewallSublayer &) override { return kFirewallOk; }

  FirewallResult BeginTransaction() override {
    std::lock_guard lock(shared_->lock);
    if (pending_) return kFirewallTransactionInProgress;
    // A full copy, not a list of changes, so rules from before the transaction can be deleted in
    // it and an abort only has to drop it.
    pending_ = shared_->committed;
    return kFirewallOk;
  }

  FirewallResult CommitTransaction() override {
    std::lock_guard lock(shared_->lock);
    if (!pending_) return kFirewallNoTransaction;
    const Rules rules = std::move(*pending_);
    // The transaction ends here even if Apply then fails, so a retry starts with BeginTransaction.
    pending_.reset();
    return shared_->Apply(rules);
  }

  FirewallResult AbortTransaction() override {
    std::lock_guard lock(shared_->lock);
    if (!pending_) return kFirewallNoTransaction;
    pending_.reset();
    return kFirewallOk;
  }

  FirewallResult AddFilter(const FirewallFilter &filter, std::uint64_t &id) override {
    std::lock_guard lock(shared_->lock);
    auto rule = Translate(filter, shared_->options);
    if (!rule) return kFirewallInvalidParameter;
    rule->id = shared_->nextId;
    rule->session = id_;
    if (pending_) {
      pending_->emplace(rule->id, *rule);
    } else {
      // Working on a copy leaves committed untouched if nft fails.
      Rules rules = shared_->committed;
      rules.emplace(rule->id, *rule);
      if (const FirewallResult code = shared_->Apply(rules); code != kFirewallOk) return code;
    }
    // A failed call uses up no number and leaves id alone. In a transaction the id is given out
    // before the commit, and an abort does not free it for reuse.
    id = shared_->nextId++;
    return kFirewallOk;
  }

  FirewallResult DeleteFilterById(std::uint64_t id) override {
    std::lock_guard lock(shared_->lock);
    if (pending_) return pending_->erase(id) == 1 ? kFirewallOk : kFirewallFilterNotFound;
    Rules rules = shared_->committed;
    // An unknown id returns before nft is run.
    if (rules.erase(id) != 1) return kFirewallFilterNotFound;
    return shared_->Apply(rules);
  }

  FirewallResult GetAppIdFromFileName(const std::string &path, std::string &appId) override {
    appId = FirewallAppIdFor(path);
    return appId.empty() ? kFirewallFileNotFound : kFirewallOk;
  }

 private:
  std::shared_ptr<NftablesFirewallEngine::Shared> shared_;
  int id_;
  std::optional<Rules> pending_;
};

}  // namespace

NftablesFirewallEngine::NftablesFirewallEngine(NftablesFirewallOptions options)
    : shared_(std::make_shared<Shared>()) {
  shared_->options = std::move(options);
}

NftablesFirewallEngine::~NftablesFirewallEngine() = default;

FirewallResult NftablesFirewallEngine::OpenSession(const std::string &, bool,
                                                   std::unique_ptr<FirewallSession> &session) {
  std::lock_guard lock(shared_->lock);
  // Same test as in Apply, made early so that a missing command shows on opening and not at the
  // first filter.
  if (shared_->options.command.empty() || shared_->options.command[0].empty()) {
    return kFirewallFileNotFound;
  }
  session = std::make_unique<Session>(shared_, shared_->nextSession++);
  return kFirewallOk;
}

bool NftablesFirewallEngine::RemoveTable(std::string &error) {
  std::lock_guard lock(shared_->lock);
  // An empty set makes Render write only the delete. It also clears the rules of sessions still
  // open, which then have nothing in force to remove when they close.
  const bool removed = shared_->Apply({}) == kFirewallOk;
  if (!removed) error = shared_->lastError;
  return removed;
}

std::string NftablesFirewallEngine::LastScript() const {
  // The copy is made under the lock because Apply may be replacing the string on another thread.
  std::lock_guard lock(shared_->lock);
  return shared_->lastScript;
}

std::string NftablesFirewallEngine::LastError() const {
  std::lock_guard lock(shared_->lock);
  return shared_->lastError;
}

bool IsSafeInterfaceName(const std::string &name) {
  // IFNAMSIZ counts the closing null, so a name must be shorter than it. Translate puts the name
  // between quotes, which a quote inside it would end.
  return !name.empty() && name.size() < IFNAMSIZ &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) {
           return std::isalnum(c) || c == '.' || c == '_' || c == '-';
         });
}

NftablesFirewallOptions SystemNftablesOptions() {
  NftablesFirewallOptions options;
  options.command = {FindSystemProgram("nft")};
  options.interfaceName = [](std::uint64_t index) -> std::string {
    // A larger value would be cut by the cast and could name a different interface. The empty name
    // makes Translate refuse the filter.
    if (index == 0 || index > std::numeric_limits<unsigned>::max()) return {};
    char name[IF_NAMESIZE] = {};
    if (::if_indextoname(static_cast<unsigned>(index), name) == nullptr) return {};
    return name;
  };
  return options;
}

}  // namespace corvane::native
