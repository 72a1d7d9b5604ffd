// A library with the tunnel service's entry, for the loader's tests: the entry answers the
// length of the path it is given, so a test sees its own call arrive.
#include <cstdint>

extern "C" __declspec(dllexport) std::int32_t WireGuardTunnelService(const char16_t *configPath) {
  std::int32_t length = 0;
  while (configPath != nullptr && configPath[length] != 0) ++length;
  return length;
}
