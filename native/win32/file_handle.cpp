/*
 * Builds a suffix of six characters picked with std::random_device from 62 letters and digits.
 */
#include "native/win32/file_handle.h"

#include <random>

namespace corvane::native::win32 {

std::wstring RandomSuffix() {
  static constexpr wchar_t kLetters[] =
      L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  std::wstring suffix;
  for (int i = 0; i < 6; ++i) {
    // The minus one keeps the array's closing NUL out.
    suffix += kLetters[random() % (sizeof kLetters / sizeof *kLetters - 1)];
  }
  return suffix;
}

}  // namespace corvane::native::win32
