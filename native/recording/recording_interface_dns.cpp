/*
 * Answers index and LUID lookups from the adapter list and appends accepted resolver settings to a
 * log in memory. A caller goes from index to LUID to GUID text, then passes that text to the
 * settings call, which records it without looking the adapter up. Each of these three calls first
 * consumes an injected error if one is pending.
 */
#include "native/recording/recording_interface_dns.h"

#include "native/error_text.h"

#include <cstdio>

namespace corvane::native {

// Call with mutex_ held. Erasing the entry makes an injected code answer a single call; 0 means
// none was pending.
ErrorCode RecordingInterfaceDns::Injected(DnsOperation operation) {
  auto found = failures_.find(operation);
  if (found == failures_.end()) return 0;
  const ErrorCode code = found->second;
  failures_.erase(found);
  return code;
}

ErrorCode RecordingInterfaceDns::ConvertInterfaceIndexToLuid(std::uint32_t index,
                                                             std::uint64_t &luid) {
  {
    std::lock_guard lock(mutex_);
    if (const ErrorCode code = Injected(DnsOperation::IndexToLuid)) return code;
  }
  for (const auto &adapter : adapters_->ListAdapters()) {
    // Index 0 marks an adapter not yet numbered, so it must not match one here.
    if (adapter.index == index && index != 0) {
      luid = adapter.luid;
      return 0;
    }
  }
  return NoSuchInterfaceErrorCode();
}

ErrorCode RecordingInterfaceDns::ConvertInterfaceLuidToGuid(std::uint64_t luid, std::string &guid) {
  {
    std::lock_guard lock(mutex_);
    if (const ErrorCode code = Injected(DnsOperation::LuidToGuid)) return code;
  }
  for (const auto &adapter : adapters_->ListAdapters()) {
    if (adapter.luid == luid) {
      guid = GuidForLuid(luid);
      return 0;
    }
  }
  return NoSuchInterfaceErrorCode();
}

ErrorCode RecordingInterfaceDns::SetInterfaceDnsSettings(const std::string &guid,
                                                         const DnsInterfaceSettings &settings) {
  std::lock_guard lock(mutex_);
  if (const ErrorCode code = Injected(DnsOperation::SetSettings)) return code;
  if (settings.version != kDnsInterfaceSettingsVersion1) return InvalidParameterErrorCode();
  applied_.emplace_back(guid, settings);
  return 0;
}

void RecordingInterfaceDns::InjectFailure(DnsOperation operation, ErrorCode code) {
  std::lock_guard lock(mutex_);
  // Injections do not queue: a second one before the call replaces the first.
  failures_[operation] = code;
}

std::vector<std::pair<std::string, DnsInterfaceSettings>> RecordingInterfaceDns::Applied() const {
  std::lock_guard lock(mutex_);
  return applied_;
}

std::string RecordingInterfaceDns::GuidForLuid(std::uint64_t luid) {
  char text[40];
  // The top 16 bits form the fourth group and the low 48 the last: 0x0035000000012345 becomes
  // {00000000-0000-0000-0035-000000012345}.
  std::snprintf(text, sizeof text, "{00000000-0000-0000-%04x-%012llx}",
                static_cast<unsigned>(luid >> 48),
                static_cast<unsigned long long>(luid & 0xFFFFFFFFFFFFull));
  return text;
}

}  // namespace corvane::native
