#include "client/app/home/servers/ping_latency.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "client/app/home/servers/probe_endpoint.h"

namespace corvane::home {
namespace {

const QRegularExpression &belowOneMillisecond() {
  static const QRegularExpression pattern(R"(time\s*<\s*1\s*ms)",
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

const QRegularExpression &replyTime() {
  static const QRegularExpression pattern(R"(time[=<]\s*([0-9]+(?:\.[0-9]+)?)\s*ms)",
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

// The summary of the Windows program in English.
const QRegularExpression &averageTime() {
  static const QRegularExpression pattern(R"(Average\s*=\s*([0-9]+)\s*ms)",
                                          QRegularExpression::CaseInsensitiveOption);
  return pattern;
}

}  // namespace

PingCommand pingCommand(std::string_view host, PingFlavor flavor) {
  if (flavor == PingFlavor::windows) {
    return PingCommand{"ping", {"-n", "1", "-w", "2000", std::string(host)}};
  }
  // iputils reads -n as "numeric output" and -w as a deadline in seconds, so the
  // same request is -c 1 with a reply wait (-W) in seconds; numeric output keeps
  // a slow reverse lookup from eating into the time limit.
  return PingCommand{"ping", {"-n", "-c", "1", "-W", "2", std::string(host)}};
}

std::optional<int> parsePingLatency(std::string_view output) {
  QString text = QString::fromUtf8(output.data(), static_cast<qsizetype>(output.size()));
  // Decimal commas read as decimal points.
  text.replace(QLatin1Char(','), QLatin1Char('.'));

  if (belowOneMillisecond().match(text).hasMatch()) return 1;

  if (QRegularExpressionMatch match = replyTime().match(text); match.hasMatch()) {
    bool ok = false;
    const double milliseconds = match.captured(1).toDouble(&ok);
    if (!ok || !std::isfinite(milliseconds)) return std::nullopt;
    const double rounded = std::round(milliseconds);
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    return std::max(1, static_cast<int>(rounded));
  }

  if (QRegularExpressionMatch match = averageTime().match(text); match.hasMatch()) {
    bool ok = false;
    const int milliseconds = match.captured(1).toInt(&ok);
    if (ok) return milliseconds;
  }
  return std::nullopt;
}

bool isPingableHost(std::string_view host) {
  // Windows ping takes "/x" switches as well as "-x"; no host starts with either.
  if (host.empty() || host.front() == '-' || host.front() == '/') return false;
  return std::none_of(host.begin(), host.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  });
}

QCoro::Task<std::optional<int>> measurePingLatency(std::shared_ptr<ProbeProcessRunner> runner,
                                                   MonotonicNow now, std::string host) {
  const std::string normalized = normalizeProbeHost(host);
  if (!isPingableHost(normalized)) co_return std::nullopt;

  const PingCommand command = pingCommand(normalized);
  const std::chrono::steady_clock::time_point started = now();
  ProbeProcessResult result;
  try {
    result = co_await runner->run(command.executable, command.arguments, kPingProcessLimit);
  } catch (...) {
    co_return std::nullopt;
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(now() - started).count();

  if (std::optional<int> latency =
          parsePingLatency(result.standardOutput + "\n" + result.standardError)) {
    co_return latency;
  }
  if (result.exitCode != 0) co_return std::nullopt;
  co_return static_cast<int>(std::clamp<long long>(elapsed, 1, INT_MAX));
}

}  // namespace corvane::home
