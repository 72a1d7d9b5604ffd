/*
 * Rewrites a profile into the text the openvpn program is given, letting through only the
 * directives a table allows, and takes the login out of it. Preparer reads line by line: a line
 * belongs to an open inline block, is a tag, or is split into words and judged by its directive's
 * rule, which passes, changes, omits or refuses it. The first refusal sets the error and ends the
 * reading, and the text and login are then emptied, so a caller checks the error before using
 * anything else. A directive the table does not name is refused.
 */
#include "native/posix/openvpn_program_profile.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "native/openvpn_words.h"

namespace corvane::native {
namespace {

// The program reads its file in lines of at most 255 characters and carries
// the rest over as a line of its own; a longer line could hide a directive.
constexpr std::size_t kLongestLine = 255;
// From verbosity 7 on the program logs the data channel's keys, and its log
// is the service's runtime log.
constexpr int kHighestVerbosity = 6;

// The rules from Scripts on all refuse the directive and differ only in the words Reason gives for
// it.
enum class Rule {
  Pass,         // passed on as written
  InlineOnly,   // only as an inline block (no argument, or "[inline]" first)
  Omit,         // Windows-only: left out here
  Verbosity,    // passed on, at most kHighestVerbosity
  Credentials,  // the username and password, answered through management
  Proxy,        // host and port only: a third argument names a file
  Scripts,
  Libraries,
  Files,
  Placement,
  Environment,
  Management,
};

const std::map<std::string_view, Rule> &Rules() {
  // Built on first use and only read afterwards, so several threads may prepare profiles at once.
  // The keys are views of string literals, which live as long as the process.
  static const std::map<std::string_view, Rule> rules = [] {
    std::map<std::string_view, Rule> table;
    for (std::string_view name : {"client",
                                  "pull",
                                  "tls-client",
                                  "nobind",
                                  "float",
                                  "dev",
                                  "dev-type",
                                  "proto",
                                  "remote",
                                  "port",
                                  "rport",
                                  "lport",
                                  "bind",
                                  "local",
                                  "remote-random",
                                  "remote-random-hostname",
                                  "resolv-retry",
                                  "connect-retry",
                                  "connect-retry-max",
                                  "connect-timeout",
                                  "server-poll-timeout",
                                  "explicit-exit-notify",
                                  "persist-key",
                                  "persist-tun",
                                  "persist-remote-ip",
                                  "persist-local-ip",
                                  "pull-filter",
                                  "redirect-gateway",
                                  "redirect-private",
                                  "route",
                                  "route-ipv6",
                                  "route-nopull",
                                  "route-delay",
                                  "route-metric",
                                  "route-gateway",
                                  "dhcp-option",
                                  "ifconfig",
                                  "ifconfig-ipv6",
                                  "topology",
                                  "tun-mtu",
                                  "tun-mtu-extra",
                                  "mssfix",
                                  "fragment",
                                  "mtu-disc",
                                  "link-mtu",
                                  "sndbuf",
                                  "rcvbuf",
                                  "txqueuelen",
                                  "fast-io",
                                  "keepalive",
                                  "ping",
                                  "ping-restart",
                                  "ping-exit",
                                  "ping-timer-rem",
                                  "inactive",
                                  "hand-window",
                                  "tran-window",
                                  "reneg-sec",
                                  "reneg-bytes",
                                  "reneg-pkts",
                                  "tls-timeout",
                                  "key-direction",
                                  "remote-cert-tls",
                                  "remote-cert-ku",
                                  "remote-cert-eku",
                                  "verify-x509-name",
                                  "ns-cert-type",
                                  "tls-version-min",
                                  "tls-version-max",
                                  "tls-cipher",
                                  "tls-ciphersuites",
                                  "tls-groups",
                                  "tls-cert-profile",
                                  "cipher",
                                  "data-ciphers",
                                  "data-ciphers-fallback",
                                  "ncp-ciphers",
                                  "ncp-disable",
                                  "auth",
                                  "comp-lzo",
                                  "compress",
                                  "allow-compression",
                                  "verb",
                                  "mute",
                                  "mute-replay-warnings",
                                  "replay-window",
                                  "tun-ipv6",
                                  "block-ipv6",
                                  "push-peer-info",
                                  "auth-nocache",
                                  "auth-retry",
                                  "ignore-unknown-option",
                                  "allow-recursive-routing",
                                  "disable-dco",
                                  "http-proxy-option"}) {
      table[name] = Rule::Pass;
    }
    for (std::string_view name : {"ca", "cert", "key", "pkcs12", "extra-certs", "tls-auth",
                                  "tls-crypt", "tls-crypt-v2", "crl-verify"}) {
      table[name] = Rule::InlineOnly;
    }
    for (std::string_view name :
         {"windows-driver", "block-outside-dns", "register-dns", "ip-win32", "route-method",
          "dhcp-renew", "dhcp-release", "dhcp-pre-release", "tap-sleep"}) {
      table[name] = Rule::Omit;
    }
    // The list of passed directives names verb too. This assignment comes later and replaces that
    // entry, so moving it above the loop would lift the cap on verbosity.
    table["verb"] = Rule::Verbosity;
    table["auth-user-pass"] = Rule::Credentials;
    table["http-proxy"] = Rule::Proxy;
    table["socks-proxy"] = Rule::Proxy;
    for (std::string_view name :
         {"up", "down", "down-pre", "up-delay", "up-restart", "route-up", "route-pre-down",
          "ipchange", "tls-verify", "auth-user-pass-verify", "client-connect", "client-disconnect",
          "learn-address", "plugin", "script-security", "iproute", "tls-crypt-v2-verify"}) {
      table[name] = Rule::Scripts;
    }
    for (std::string_view name :
         {"engine", "providers", "pkcs11-providers", "pkcs11-protected-authentication",
          "pkcs11-private-mode", "pkcs11-cert-private", "pkcs11-pin-cache", "pkcs11-id",
          "pkcs11-id-management"}) {
      table[name] = Rule::Libraries;
    }
    for (std::string_view name :
         {"config", "log", "log-append", "status", "status-version", "writepid", "secret", "dh",
          "capath", "askpass", "tls-export-cert", "replay-persist", "dev-node",
          "ifconfig-pool-persist", "client-config-dir", "http-proxy-user-pass"}) {
      table[name] = Rule::Files;
    }
    for (std::string_view name : {"user", "group", "chroot", "cd", "daemon", "nice", "setcon",
                                  "mlock", "inetd", "tmp-dir"}) {
      table[name] = Rule::Placement;
    }
    table["setenv"] = Rule::Environment;
    table["setenv-safe"] = Rule::Environment;
    return table;
  }();
  return rules;
}

// Inline blocks the program may get (and <connection>, read line by line).
bool IsAllowedBlock(std::string_view tag) {
  // Holds the names with the InlineOnly rule, as those can be given in no other way, and adds the
  // login and <connection>. A new inline-only directive needs an entry both here and in the table.
  static const std::string_view kTags[] = {
      "ca",        "cert",         "key",        "pkcs12",         "extra-certs", "tls-auth",
      "tls-crypt", "tls-crypt-v2", "crl-verify", "auth-user-pass", "connection"};
  return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// The directive's rule; none for a directive that is not known here.
std::optional<Rule> RuleFor(std::string_view name) {
  // Asked before the table, so every directive that begins this way is refused, including ones no
  // list names.
  if (name.starts_with("management")) return Rule::Management;
  const auto it = Rules().find(name);
  if (it == Rules().end()) return std::nullopt;
  return it->second;
}

std::string Reason(Rule rule) {
  switch (rule) {
    case Rule::Scripts:
      return "it runs scripts or plugins";
    case Rule::Libraries:
      return "it loads libraries";
    case Rule::Files:
    case Rule::InlineOnly:
    case Rule::Credentials:
    case Rule::Proxy:
      return "it reads or writes a file by path; give its content as an inline block";
    case Rule::Placement:
      return "it changes the user, folder or process placement";
    case Rule::Environment:
      return "it sets environment variables";
    case Rule::Management:
      return "the service itself configures the management interface";
    // Directive never refuses by these rules with a reason from here, so they have no words.
    case Rule::Pass:
    case Rule::Omit:
    case Rule::Verbosity:
      break;
  }
  return {};
}

std::string_view Trim(std::string_view text) {
  // The carriage return counts as a blank too. The result is a view into the caller's text and
  // must not outlive it.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool HasControlCharacter(std::string_view line) {
  return std::any_of(line.begin(), line.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below 0x20;
    // the cast keeps such text allowed.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// Reads one profile into the result it was given. The open block, the line number and the count of
// login lines carry over from line to line, so each profile needs a new object.
class Preparer {
 public:
  explicit Preparer(OpenVpnProgramProfile &result) : result_(result) {}

  void Run(std::string_view profile) {
    std::size_t position = 0;
    // Equality is let in so that text without a final newline and an empty profile are handled
    // alike: "a\n" is read as "a" and then an empty line, which does nothing, and position 3 ends
    // the loop.
    while (position <= profile.size() && result_.error.empty()) {
      std::size_t end = profile.find('\n', position);
      if (end == std::string_view::npos) end = profile.size();
      ++lineNumber_;
      Line(profile.substr(position, end - position));
      position = end + 1;
    }
    // Reported with the number of the last line, since the end of the profile is where the missing
    // tag is noticed.
    if (result_.error.empty() && !openTag_.empty()) {
      Refuse("the inline block <" + openTag_ + "> is not closed");
    }
  }

 private:
  // Only records the refusal. Each caller returns at once, and Run reads no further line after it.
  void Refuse(const std::string &why) {
    result_.error = "option_error: line " + std::to_string(lineNumber_) + ": " + why;
  }

  void Line(std::string_view raw) {
    // Taken off before the control character check, which would otherwise refuse every line of a
    // file with Windows line ends.
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    if (HasControlCharacter(raw)) return Refuse("the line holds a control character");
    // Measured with the indentation, because the program counts that as well.
    if (raw.size() > kLongestLine) {
      return Refuse("the line is longer than " + std::to_string(kLongestLine) + " characters");
    }
    const std::string_view line = Trim(raw);
    // Has to come before the comment and tag checks: inside a block a line that starts with '#' is
    // content. <connection> is the exception, as it holds directives, and these are judged like
    // those outside it.
    if (!openTag_.empty() && openTag_ != "connection") return BlockLine(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return;
    if (line.front() == '<') return Tag(line);
    // Judged in the words the program will read, from the line as it reads it.
    std::vector<std::string> words;
    std::string why;
    // The newline gives the splitter the line as the program gets it from the file. A line the
    // splitter cannot read is refused rather than passed on unjudged.
    if (!SplitOpenVpnLine(std::string(raw) + "\n", words, why)) return Refuse(why);
    if (words.empty()) return;
    for (const auto &word : words) {
      if (HasControlCharacter(word)) return Refuse("a word holds a control character");
    }
    Directive(line, words);
  }

  void Tag(std::string_view line) {
    // The shortest tag is "<x>", three characters; the lengths worked out below rely on this
    // check.
    if (line.size() < 3 || line.back() != '>') return Refuse("malformed inline block tag");
    if (line[1] == '/') {
      // Leaves out "</" and ">": "</ca>" has five characters, so two are taken from position 2.
      // The tag must match exactly, so blanks inside it are refused.
      const std::string_view tag = line.substr(2, line.size() - 3);
      if (openTag_.empty() || tag != openTag_) {
        return Refuse("unexpected closing tag " + std::string(line));
      }
      // The login block's tags stay out of the text, as its content does.
      if (openTag_ != "auth-user-pass") result_.text += "</" + openTag_ + ">\n";
      openTag_.clear();
      return;
    }
    const std::string_view tag = line.substr(1, line.size() - 2);
    if (!IsAllowedBlock(tag)) {
      return Refuse("the inline block <" + std::string(tag) +
                    "> is not passed on to the OpenVPN program");
    }
    // Only <connection> can be open here, since lines in any other block go to BlockLine. A second
    // <connection> inside the first is refused too.
    if (!openTag_.empty()) return Refuse("inline blocks cannot be nested in <connection>");
    openTag_ = tag;
    if (tag == "auth-user-pass") {
      result_.needsCredentials = true;
      // A second login block starts counting again and so replaces what the first one gave.
      credentialLines_ = 0;
      return;
    }
    result_.text += "<" + openTag_ + ">\n";
  }

  // Block content is certificates, keys and base64: a '<' in it could end
  // the block early for the program while this reader still sees content.
  // The credentials never reach the file, so they may hold any character.
  void BlockLine(std::string_view line) {
    // Any line that starts this way is taken as a closing tag, and Tag refuses it unless it closes
    // the open block.
    if (line.starts_with("</")) return Tag(line);
    if (openTag_ == "auth-user-pass") {
      // Empty lines are not counted, so a blank line between the username and the password does no
      // harm.
      if (line.empty()) return;
      if (credentialLines_ == 0) result_.username = line;
      if (credentialLines_ == 1) result_.password = line;
      // Turns true with the second line. Later lines change neither value and leave it true, while
      // a block with a username alone leaves it false.
      result_.hasCredentials = ++credentialLines_ >= 2;
      return;
    }
    if (line.find('<') != std::string_view::npos) {
      return Refuse("the inline block <" + openTag_ + "> holds a '<'");
    }
    result_.text += std::string(line) + "\n";
  }

  // A case that breaks out of the switch has the line written at the end; a case that returns
  // keeps it out of the text.
  void Directive(std::string_view line, const std::vector<std::string> &words) {
    const std::string &name = words.front();
    const std::optional<Rule> known = RuleFor(name);
    if (!known) {
      return Refuse("the directive " + name +
                    " is not passed on to the OpenVPN program (only known client directives "
                    "are)");
    }
    const Rule rule = *known;
    // Looks only at the first argument, so "tls-auth [inline] 1" is accepted and keeps its key
    // direction.
    const bool inlineArgument = words.size() < 2 || words[1] == "[inline]";
    switch (rule) {
      case Rule::Pass:
        break;
      case Rule::InlineOnly:
        if (!inlineArgument) return RefuseDirective(name, rule);
        break;
      case Rule::Credentials:
        if (!inlineArgument) return RefuseDirective(name, rule);
        // The line is not written: the flag makes the session add the option itself and answer the
        // request over the management socket.
        result_.needsCredentials = true;
        return;
      case Rule::Proxy:
        // Name, host and port are three words. "http-proxy host 8080 file" has four and is
        // refused, whatever the fourth is.
        if (words.size() > 3) return RefuseDirective(name, rule);
        break;
      case Rule::Omit:
        result_.notes.push_back("Windows-only directive " + name + " left out");
        return;
      case Rule::Verbosity:
        // At most two digits and nothing else, which keeps the number well inside atoi's range:
        // "verb 11" goes on to be lowered to 6, while "verb 100" is refused.
        if (words.size() != 2 || words[1].size() > 2 ||
            words[1].find_first_not_of("0123456789") != std::string_view::npos) {
          return Refuse("the directive verb takes one number");
        }
        if (std::atoi(words[1].c_str()) > kHighestVerbosity) {
          // The change is noted, and the session writes the notes to the client's log.
          result_.notes.push_back("verb " + words[1] + " lowered to " +
                                  std::to_string(kHighestVerbosity) +
                                  ": higher levels log key material");
          result_.text += "verb " + std::to_string(kHighestVerbosity) + "\n";
          return;
        }
        break;
      default:
        // Takes the rules that refuse outright, from Scripts to Management. A rule added to the
        // enum without a case of its own lands here as well.
        return RefuseDirective(name, rule);
    }
    // The line is written as it stood, without outer blanks, and not put together again from its
    // words, so its quotes and escapes stay as they were judged.
    result_.text += std::string(line) + "\n";
  }

  void RefuseDirective(const std::string &name, Rule rule) {
    Refuse("the directive " + name + " is not allowed: " + Reason(rule));
  }

  OpenVpnProgramProfile &result_;
  // The name of the block being read, empty outside one. One name is enough because blocks do not
  // nest.
  std::string openTag_;
  int lineNumber_ = 0;
  int credentialLines_ = 0;
};

}  // namespace

OpenVpnProgramProfile PrepareOpenVpnProgramProfile(const std::string &profile) {
  OpenVpnProgramProfile result;
  if (profile.find('\0') != std::string::npos) {
    result.error = "option_error: the profile holds a NUL character";
    return result;
  }
  Preparer(result).Run(profile);
  // A refused profile hands out neither half-prepared text nor a login read before the refusal;
  // notes gathered so far stay.
  if (!result.error.empty()) {
    result.text.clear();
    result.username.clear();
    result.password.clear();
  }
  return result;
}

}  // namespace corvane::native
