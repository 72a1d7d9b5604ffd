/*
 * Finds, resolves and compares file paths through the Windows API, converting between the
 * program's narrow strings and wide ones at each call.
 */
#include "native/paths.h"

#include <windows.h>

#include <vector>

#include "native/win32/final_path.h"
#include "native/win32/wide_text.h"

namespace corvane::native {

std::string GetModuleFilePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A cut path fills the buffer exactly; a whole one leaves room for its NUL.
    if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
    // The buffer doubles from 260 up to 33280 characters, more than the longest Windows path; if
    // that is still too small, the result is empty.
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool ResolveFinalPath(const std::string &path, std::string &finalPath) {
  std::wstring final;
  if (!win32::FinalPathOf(win32::Widen(path), final)) return false;
  finalPath = win32::Narrow(final);
  return !finalPath.empty();
}

bool PathsEqual(const std::string &left, const std::string &right) {
  return win32::SamePathText(win32::Widen(left), win32::Widen(right));
}

std::string FindProgramOnPath(const Environment &, const std::string &fileName) {
  const std::wstring name = win32::Widen(fileName);
  // The null path selects the search order of this process, so the Environment passed in plays no
  // part. With no default extension, fileName has to bring its own.
  const DWORD needed = SearchPathW(nullptr, name.c_str(), nullptr, 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::vector<wchar_t> buffer(needed);
  const DWORD length = SearchPathW(nullptr, name.c_str(), nullptr,
                                   static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  // The size asked for first counts the NUL, this length does not, so an equal or larger value
  // means the result grew in between.
  if (length == 0 || length >= buffer.size()) return {};
  return win32::Narrow(std::wstring_view(buffer.data(), length));
}

}  // namespace corvane::native
