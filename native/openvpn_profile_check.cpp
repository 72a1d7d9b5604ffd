/*
 * Checks an OpenVPN profile in one pass: the profile's text and the machine's adapters decide on a
 * driver, the driver goes into the client settings, and the library evaluates the profile with
 * those settings. EvaluateOpenVpnProfile drives the sequence, running the preflight first because
 * MakeOpenVpnClientConfig needs its selectedDriver. Both results are plain values with a one-line
 * summary, and failures end up in that text instead of leaving as exceptions. Nothing is kept
 * between calls.
 */
#include "native/openvpn_profile_check.h"

#include <exception>
#include <string_view>

namespace corvane::native {
namespace {

// Trimming and splitting share one meaning of white space.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The first `count` words, words being runs of anything but white space.
std::vector<std::string_view> LeadingWords(std::string_view line, std::size_t count) {
  // The words are views into the caller's text, so they are valid only while that text lives.
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size() && words.size() < count) {
    while (i < line.size() && IsSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsSpace(line[i])) ++i;
    // Trailing blanks bring the scan to the end with i equal to start, and this test keeps an
    // empty word out.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace

std::string ToLowerAscii(std::string text) {
  for (char &c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

const char *BoolText(bool value) {
  return value ? "true" : "false";
}

ClientAPI::Config MakeOpenVpnClientConfig(const std::string &profile,
                                          const std::string &selectedDriver) {
  ClientAPI::Config config;
  config.content = profile;
  config.guiVersion = kOpenVpnGuiVersion;
  config.googleDnsFallback = true;
  config.autologinSessions = false;
  config.enableLegacyAlgorithms = true;
  config.enableNonPreferredDCAlgorithms = true;
  config.connTimeout = kOpenVpnConnectTimeoutSeconds;
  // Anything but the exact lower-case name means Wintun, including the empty driver left by a
  // preflight that threw while counting.
  config.wintun = selectedDriver != "tap-windows6";
  return config;
}

std::string ReadWindowsDriverDirective(const std::string &profile) {
  std::string_view rest = profile;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = TrimBlanks(rest.substr(0, end));
    // The last line may lack a newline: end is then npos, and emptying rest ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Both comment marks cut the line wherever they stand. With "Windows-Driver TAP-Windows6 #
    // old" the words left are the directive and its value, and the result is "tap-windows6".
    const std::size_t comment = line.find_first_of("#;");
    if (comment != std::string_view::npos) line = TrimBlanks(line.substr(0, comment));
    if (line.empty()) continue;
    const auto words = LeadingWords(line, 2);
    if (words.empty()) continue;
    if (ToLowerAscii(std::string(words[0])) == "windows-driver") {
      // The first match decides and later ones are not read. A directive without a value gives the
      // same empty string as no directive, so the preflight chooses by adapters in both cases.
      return words.size() > 1 ? ToLowerAscii(std::string(words[1])) : std::string();
    }
  }
  return {};
}

std::string DescribeOpenVpnDriver(const ClientAPI::EvalConfig &evaluation,
                                  const std::string &selectedDriver) {
  // The suffixes below mark a name that came from the preflight, not from the evaluation.
  if (!evaluation.windowsDriver.empty()) return evaluation.windowsDriver;
  return selectedDriver == "tap-windows6" ? "tap-windows6-fallback" : "wintun-default";
}

OpenVpnDriverPreflight RunOpenVpnDriverPreflight(const std::string &profile,
                                                 NetworkAdapterClass &adapters) {
  OpenVpnDriverPreflight result;
  result.checked = true;
  try {
    // Both kinds are counted even when the profile names one, since the summary reports both.
    result.wintunAdapterCount =
        static_cast<std::int32_t>(TapNameGuidPairList(TunWinType::Wintun, adapters).size());
    result.tapAdapterCount =
        static_cast<std::int32_t>(TapNameGuidPairList(TunWinType::TapWindows6, adapters).size());
    result.hasWintun = result.wintunAdapterCount > 0;
    result.hasTap = result.tapAdapterCount > 0;

    const std::string directive = ReadWindowsDriverDirective(profile);
    if (directive == "wintun") {
      result.selectedDriver = "wintun";
      result.usable = result.hasWintun;
    } else if (directive == "tap-windows6") {
      result.selectedDriver = "tap-windows6";
      result.usable = result.hasTap;
    } else {
      // No directive, or a value other than these two: Wintun is preferred, and TAP is taken only
      // when it alone is present. Wintun and TAP counts of 0 and 2 select tap-windows6; 0 and 0
      // select wintun, with usable false.
      result.selectedDriver = result.hasWintun || !result.hasTap ? "wintun" : "tap-windows6";
      result.usable = result.hasWintun || result.hasTap;
    }
    result.summary = "OpenVPN Windows driver preflight: Wintun adapters=" +
                     std::to_string(result.wintunAdapterCount) +
                     ", TAP-Windows6 adapters=" + std::to_string(result.tapAdapterCount) +
                     ", selected driver=" + result.selectedDriver + ".";
    if (!result.usable) {
      if (directive == "wintun") {
        result.summary += " Profile requires Wintun, but no Wintun adapter was found.";
      } else if (directive == "tap-windows6") {
        result.summary += " Profile requires TAP-Windows6, but no TAP adapter was found.";
      } else {
        result.summary += " No usable OpenVPN Windows adapter was found.";
      }
      result.summary +=
          " Install or provision the required adapter and run CorvaneVPN as "
          "Administrator.";
    }
  } catch (const std::exception &error) {
    // An exception can come after usable was set, while the summary is being built, so it is
    // cleared here.
    result.usable = false;
    result.summary = std::string("OpenVPN Windows driver preflight failed: ") + error.what();
  } catch (...) {
    result.usable = false;
    result.summary = "OpenVPN Windows driver preflight failed: unknown error.";
  }
  return result;
}

OpenVpnProfileCheck EvaluateOpenVpnProfile(const std::string &profile,
                                           NetworkAdapterClass &adapters,
                                           std::shared_ptr<const OpenVpnCoreContext> core) {
  OpenVpnProfileCheck result;
  result.evaluated = true;
  try {
    // Only selectedDriver is used from the preflight; an unusable result does not stop the
    // evaluation here, and its summary is not passed on.
    const OpenVpnDriverPreflight preflight = RunOpenVpnDriverPreflight(profile, adapters);
    const ClientAPI::Config config = MakeOpenVpnClientConfig(profile, preflight.selectedDriver);
    const ClientAPI::EvalConfig evaluation =
        ClientAPI::OpenVPNClientHelper(std::move(core)).eval_config(config);
    if (evaluation.error) {
      result.summary = "OpenVPN3 eval_config failed: " + evaluation.message;
      return result;
    }
    result.passed = true;
    result.summary =
        "OpenVPN3 eval_config passed: remote=" + evaluation.remoteHost + ":" +
        evaluation.remotePort + ", proto=" + evaluation.remoteProto +
        ", windowsDriver=" + DescribeOpenVpnDriver(evaluation, preflight.selectedDriver) +
        ", autologin=" + BoolText(evaluation.autologin) +
        ", externalPki=" + BoolText(evaluation.externalPki) +
        ", privateKeyPasswordRequired=" + BoolText(evaluation.privateKeyPasswordRequired) +
        ", allowPasswordSave=" + BoolText(evaluation.allowPasswordSave) +
        ", dcoCompatible=" + BoolText(evaluation.dcoCompatible) +
        ", autologinSessions=" + BoolText(config.autologinSessions) +
        ", nonPreferredDCAlgs=" + BoolText(config.enableNonPreferredDCAlgorithms) +
        ", legacyAlgs=" + BoolText(config.enableLegacyAlgorithms);
    if (!evaluation.dcoIncompatibilityReason.empty()) {
      result.summary += ", dcoReason=" + evaluation.dcoIncompatibilityReason;
    }
  } catch (const std::exception &error) {
    // passed is set before the summary is put together; a throw in between must not leave it true.
    result.passed = false;
    result.summary = std::string("OpenVPN3 eval_config exception: ") + error.what();
  } catch (...) {
    result.passed = false;
    result.summary = "OpenVPN3 eval_config exception: unknown error.";
  }
  return result;
}

}  // namespace corvane::native
