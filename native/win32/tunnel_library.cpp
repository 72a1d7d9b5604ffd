#include <windows.h>

#include <cctype>
#include <cstring>
#include <optional>

#include "native/files.h"
#include "native/win32/wide_text.h"
#include "native/wireguard_tunnel_library.h"

namespace corvane::native {
namespace {

constexpr std::uint16_t kDllCharacteristic = 0x2000;

bool IsFullPath(const std::string &path) {
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                     path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool unc = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
  return drive || unc;
}

// Never unloaded: its entry may have started threads of its own.
class LoadedTunnelLibrary final : public TunnelLibrary {
 public:
  explicit LoadedTunnelLibrary(HMODULE module) : module_(module) {}

  void *FindEntry(const std::string &name, ErrorCode &error) override {
    void *entry = reinterpret_cast<void *>(GetProcAddress(module_, name.c_str()));
    if (entry == nullptr) error = GetLastError();
    return entry;
  }

 private:
  HMODULE module_;
};

}  // namespace

// An image with the DOS and PE signatures whose file header marks it a DLL.
bool IsSharedObjectFile(const std::string &path) {
  std::error_code error;
  const std::optional<std::string> head = ReadFileHead(path, 4096, error);
  if (!head || head->size() < 0x40 || head->compare(0, 2, "MZ") != 0) return false;
  std::uint32_t peOffset = 0;
  std::memcpy(&peOffset, head->data() + 0x3C, sizeof peOffset);
  // The signature, then the file header, whose characteristics end it at offset 22.
  if (peOffset > head->size() || head->size() - peOffset < 24) return false;
  if (head->compare(peOffset, 4, std::string("PE\0\0", 4)) != 0) return false;
  std::uint16_t characteristics = 0;
  std::memcpy(&characteristics, head->data() + peOffset + 22, sizeof characteristics);
  return (characteristics & kDllCharacteristic) != 0;
}

// By its full path alone, with its imports from its own folder and System32: never from the
// current folder or PATH, where anyone may have put a library of that name.
std::unique_ptr<TunnelLibrary> LoadTunnelLibrary(const std::string &path, ErrorCode &error) {
  if (!IsFullPath(path)) {
    error = ERROR_INVALID_NAME;
    return nullptr;
  }
  if (GetPathKind(path) != PathKind::File) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  if (!IsSharedObjectFile(path)) {
    error = ERROR_BAD_EXE_FORMAT;
    return nullptr;
  }
  HMODULE module = LoadLibraryExW(win32::Widen(path).c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    error = GetLastError();
    return nullptr;
  }
  return std::make_unique<LoadedTunnelLibrary>(module);
}

}  // namespace corvane::native
