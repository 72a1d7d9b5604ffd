/*
 * Lists the network interfaces, looks one up by its LUID and passes interface changes to a
 * callback. Listing, lookup and notices all build their result in FromRow, so they fill the same
 * fields. A subscription hands Windows its own address as the context, so it lives on the heap and
 * notices last until its owner destroys it.
 */
#include "native/network_interfaces.h"

// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

NetworkInterface FromRow(const MIB_IF_ROW2 &row) {
  NetworkInterface entry;
  entry.luid = row.InterfaceLuid.Value;
  entry.index = row.InterfaceIndex;
  entry.name = win32::Narrow(row.Alias);
  entry.type = row.Type;
  entry.up = row.OperStatus == IfOperStatusUp;
  return entry;
}

// GetIfEntry2 finds the row by the LUID set here, and the index stays zero. Any failure, such as
// an interface that has gone, gives nullopt.
std::optional<NetworkInterface> Describe(std::uint64_t luid) {
  MIB_IF_ROW2 row{};
  row.InterfaceLuid.Value = luid;
  if (GetIfEntry2(&row) != NO_ERROR) return std::nullopt;
  return FromRow(row);
}

// The registration lives as long as this object; CancelMibChangeNotify2 returns only once a
// callback in progress has.
class Subscription final : public InterfaceChangeSubscription {
 public:
  explicit Subscription(InterfaceChangeCallback callback) : callback_(std::move(callback)) {}
  // Cancelling here, before the members are destroyed, keeps callback_ alive for a notice still
  // running. The callback must not destroy its own subscription, as the cancel would wait for the
  // callback that called it.
  ~Subscription() override {
    if (handle_ != nullptr) CancelMibChangeNotify2(handle_);
  }

  ErrorCode Register() {
    // AF_UNSPEC asks for both IPv4 and IPv6, so one interface can be reported once for each. FALSE
    // asks for no initial notice.
    return NotifyIpInterfaceChange(AF_UNSPEC, &Subscription::OnChange, this, FALSE, &handle_);
  }

 private:
  static void WINAPI OnChange(void *context, MIB_IPINTERFACE_ROW *row, MIB_NOTIFICATION_TYPE type) {
    // Windows calls this on a thread of its own, so the callback must not count on running on the
    // subscriber's.
    auto *self = static_cast<Subscription *>(context);
    const InterfaceChangeType change = type == MibAddInstance      ? InterfaceChangeType::Added
                                       : type == MibDeleteInstance ? InterfaceChangeType::Deleted
                                       : type == MibInitialNotification
                                           ? InterfaceChangeType::Initial
                                           : InterfaceChangeType::Changed;
    std::optional<NetworkInterface> described;
    if (row != nullptr) {
      described = Describe(row->InterfaceLuid.Value);
      // A deleted interface no longer answers; its identifiers are still known.
      if (!described) {
        described = NetworkInterface{};
        described->luid = row->InterfaceLuid.Value;
        described->index = row->InterfaceIndex;
      }
    }
    // The pointer is to a local value and is good only during the call; a callback that needs the
    // data later must copy it. It is null when Windows gave no row.
    self->callback_(described ? &*described : nullptr, change);
  }

  InterfaceChangeCallback callback_;
  HANDLE handle_ = nullptr;
};

class SystemNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::vector<NetworkInterface> ListInterfaces() override {
    std::vector<NetworkInterface> rows;
    MIB_IF_TABLE2 *table = nullptr;
    if (GetIfTable2(&table) != NO_ERROR || table == nullptr) return rows;
    for (ULONG i = 0; i < table->NumEntries; ++i) rows.push_back(FromRow(table->Table[i]));
    // The table belongs to the system's allocator and must be freed this way, after its rows have
    // been copied.
    FreeMibTable(table);
    return rows;
  }

  std::optional<NetworkInterface> GetInterface(std::uint64_t luid) override {
    if (luid == 0) return std::nullopt;
    return Describe(luid);
  }

  std::unique_ptr<InterfaceChangeSubscription> SubscribeInterfaceChanges(
      InterfaceChangeCallback callback, ErrorCode &error) override {
    auto subscription = std::make_unique<Subscription>(std::move(callback));
    // Notices can begin before this method returns, so whatever the callback uses must be ready
    // beforehand.
    error = subscription->Register();
    if (error != NO_ERROR) return nullptr;
    return subscription;
  }
};

}  // namespace

std::unique_ptr<NetworkInterfaces> CreateSystemNetworkInterfaces() {
  return std::make_unique<SystemNetworkInterfaces>();
}

}  // namespace corvane::native
