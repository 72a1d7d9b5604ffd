/*
 * Reads network interfaces from the kernel's index table and sysfs, and reports changes heard on a
 * netlink socket. Listing, lookup and change events all build their rows in Describe, so a row
 * shows the state at the time of reading, not when an event was sent. Each subscription owns a
 * socket and a thread, and its callback runs on that thread.
 */
#include "native/network_interfaces.h"

// Before the kernel headers, which redefine its flags otherwise.
#include <net/if.h>

#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <thread>

#include "native/event.h"
#include "native/files.h"
#include "native/posix/adapter_sources.h"
#include "native/posix/unique_fd.h"

namespace corvane::native {
namespace {

std::string ReadSysfs(const std::string &name, const char *attribute) {
  // A failed read is not reported; the caller sees the same empty string as for an empty
  // attribute.
  std::error_code error;
  auto text = ReadFileLimited("/sys/class/net/" + name + "/" + attribute, 65536, error);
  return text.value_or("");
}

std::string DeviceType(const std::string &name) {
  std::istringstream lines(ReadSysfs(name, "uevent"));
  std::string line;
  while (std::getline(lines, line)) {
    // The prefix is eight characters, so "DEVTYPE=wwan" gives "wwan".
    if (line.rfind("DEVTYPE=", 0) == 0) return line.substr(8);
  }
  if (GetPathKind("/sys/class/net/" + name + "/wireless") == PathKind::Directory) return "wlan";
  return {};
}

std::optional<NetworkInterface> Describe(std::uint32_t index) {
  char buffer[IF_NAMESIZE + 1] = {};
  // if_indextoname returns null once the interface is gone.
  if (index == 0 || if_indextoname(index, buffer) == nullptr) return std::nullopt;
  NetworkInterface row;
  row.index = index;
  // The index doubles as the luid, which lets GetInterface turn a luid back into an index.
  row.luid = index;
  row.name = buffer;
  unsigned hardwareType = 0;
  // An empty read leaves 0, which InterfaceTypeFor maps to kIfTypeOther.
  std::istringstream(ReadSysfs(row.name, "type")) >> hardwareType;
  row.type = InterfaceTypeFor(hardwareType, DeviceType(row.name));
  unsigned flags = 0;
  // The text is hexadecimal: "0x1003" has the lowest bit, IFF_UP, set, so the interface is up.
  std::istringstream(ReadSysfs(row.name, "flags")) >> std::hex >> flags;
  row.up = (flags & IFF_UP) != 0;
  return row;
}

class NetlinkSubscription final : public InterfaceChangeSubscription {
 public:
  NetlinkSubscription(UniqueFd socket, InterfaceChangeCallback callback)
      : socket_(std::move(socket)), callback_(std::move(callback)) {
    // Started in the body, once the other members are built, since Run uses them at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~NetlinkSubscription() override {
    // Run waits without a timeout, so the event must be set before the join. Destroy the
    // subscription outside its callback, as the thread cannot join itself.
    cancelled_.Set();
    thread_.join();
  }

 private:
  void Run() {
    std::vector<char> buffer(65536);
    pollfd fds[2] = {{socket_.Get(), POLLIN, 0},
                     {static_cast<int>(cancelled_.WaitHandle()), POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) continue;
      // Cancellation is checked first, so messages still queued are dropped.
      if ((fds[1].revents & POLLIN) != 0) return;
      // Waiting belongs to poll alone; a recv that blocked here would not notice cancelled_.
      const ssize_t got = ::recv(socket_.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (got <= 0) continue;
      auto remaining = static_cast<unsigned>(got);
      // One read can hold several messages. NLMSG_NEXT lowers remaining as it steps.
      for (auto *header = reinterpret_cast<nlmsghdr *>(buffer.data()); NLMSG_OK(header, remaining);
           header = NLMSG_NEXT(header, remaining)) {
        Dispatch(header);
      }
    }
  }

  void Dispatch(const nlmsghdr *header) {
    std::uint32_t index = 0;
    InterfaceChangeType type = InterfaceChangeType::Changed;
    switch (header->nlmsg_type) {
      case RTM_NEWLINK:
      case RTM_DELLINK: {
        const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(header));
        index = static_cast<std::uint32_t>(info->ifi_index);
        type = header->nlmsg_type == RTM_DELLINK ? InterfaceChangeType::Deleted
                                                 : InterfaceChangeType::Changed;
        break;
      }
      case RTM_NEWADDR:
      case RTM_DELADDR:
        // The type stays Changed even when an address is removed, because that does not delete the
        // interface.
        index = static_cast<const ifaddrmsg *>(NLMSG_DATA(header))->ifa_index;
        break;
      default:
        return;
    }
    auto row = Describe(index);
    // The interface may already be gone, so only index and luid are filled, while type still comes
    // from the message.
    if (!row) {
      NetworkInterface gone;
      gone.index = index;
      gone.luid = index;
      callback_(&gone, type);
      return;
    }
    callback_(&*row, type);
  }

  UniqueFd socket_;
  InterfaceChangeCallback callback_;
  Event cancelled_;
  std::thread thread_;
};

class SystemNetworkInterfaces final : public NetworkInterfaces {
 public:
  std::vector<NetworkInterface> ListInterfaces() override {
    std::vector<NetworkInterface> rows;
    struct if_nameindex *names = ::if_nameindex();
    if (names == nullptr) return rows;
    // The array ends with an entry whose index is 0. An interface removed in the meantime is left
    // out.
    for (struct if_nameindex *entry = names; entry->if_index != 0; ++entry) {
      if (auto row = Describe(entry->if_index)) rows.push_back(*row);
    }
    if_freenameindex(names);
    return rows;
  }

  std::optional<NetworkInterface> GetInterface(std::uint64_t luid) override {
    // Without the upper bound the cast would drop high bits, and 0x100000002 would be looked up as
    // 2.
    if (luid == 0 || luid > 0xFFFFFFFFu) return std::nullopt;
    return Describe(static_cast<std::uint32_t>(luid));
  }

  std::unique_ptr<InterfaceChangeSubscription> SubscribeInterfaceChanges(
      InterfaceChangeCallback callback, ErrorCode &error) override {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socket) {
      error = LastErrorCode();
      return nullptr;
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    // The groups are joined at bind, so messages already queue up before the thread starts.
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socket.Get(), reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
      error = LastErrorCode();
      return nullptr;
    }
    return std::make_unique<NetlinkSubscription>(std::move(socket), std::move(callback));
  }
};

}  // namespace

std::uint32_t InterfaceTypeFor(unsigned hardwareType, const std::string &deviceType) {
  switch (hardwareType) {
    case ARPHRD_ETHER:
      // Wireless and mobile devices can report the Ethernet hardware type too, so the device type
      // tells them apart.
      if (deviceType == "wlan") return kIfTypeWireless;
      if (deviceType == "wwan") return kIfTypeMobileBroadband;
      return kIfTypeEthernet;
    case ARPHRD_LOOPBACK:
      return kIfTypeSoftwareLoopback;
    case ARPHRD_PPP:
      return kIfTypePpp;
    case ARPHRD_NONE:
      return kIfTypePropVirtual;
    default:
      return kIfTypeOther;
  }
}

std::unique_ptr<NetworkInterfaces> CreateSystemNetworkInterfaces() {
  return std::make_unique<SystemNetworkInterfaces>();
}

}  // namespace corvane::native
