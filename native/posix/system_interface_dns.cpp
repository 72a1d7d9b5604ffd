#include "native/interface_dns.h"
#include "native/recording/recording_interface_dns.h"

namespace corvane::native {

// Nothing here sets an interface's resolvers: the settings are recorded.
std::unique_ptr<InterfaceDns> CreateSystemInterfaceDns(std::shared_ptr<AdapterTable> adapters) {
  return std::make_unique<RecordingInterfaceDns>(std::move(adapters));
}

}  // namespace corvane::native
