/*
 * Turns Qt's callback-style host lookup into a coroutine: the callback completes a completer, and
 * the waiting lookup then resumes and throws or filters the answer. One stateless instance is
 * shared by everyone who asks for the system resolver.
 */
#include "client/app/home/stores/host_address_resolver.h"

#include <QAbstractSocket>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QString>

#include "client/app/api/async_completer.h"

namespace corvane::home {
namespace {

class QtHostAddressResolver final : public HostAddressResolver {
 public:
  QCoro::Task<std::vector<std::string>> lookupIpv4(std::string hostName) override {
    api::AsyncCompleter<QHostInfo> answered;
    // The context object keeps the answer from reaching a lookup that is gone.
    auto context = std::make_unique<QObject>();
    QHostInfo::lookupHost(QString::fromStdString(hostName), context.get(),
                          [answered](const QHostInfo &info) mutable { answered.complete(info); });
    const QHostInfo info = co_await answered;
    // Checked before the addresses, so a failure raises instead of looking like a name without
    // addresses. A host that has only IPv6 addresses is no failure and gives an empty list.
    if (info.error() != QHostInfo::NoError) {
      throw HostLookupError(info.errorString().toStdString());
    }
    std::vector<std::string> addresses;
    for (const QHostAddress &address : info.addresses()) {
      if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        addresses.push_back(address.toString().toStdString());
      }
    }
    co_return addresses;
  }
};

}  // namespace

std::shared_ptr<HostAddressResolver> HostAddressResolver::system() {
  static const std::shared_ptr<HostAddressResolver> resolver =
      std::make_shared<QtHostAddressResolver>();
  return resolver;
}

}  // namespace corvane::home
