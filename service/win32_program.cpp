// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "service/win32_program.h"

#include <string>
#include <vector>

#include "native/win32/wide_text.h"
#include "service/service_entry.h"

namespace corvane::service {

// Winsock first: the engines resolve names.
int RunWindowsServiceProgram() {
  WSADATA winsock{};
  // A failed start needs no WSACleanup; every later return makes one.
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return 1;
  int count = 0;
  wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) {
    WSACleanup();
    return 1;
  }
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(native::win32::Narrow(words[i]));
  // The words and their pointers share one block, so a single LocalFree releases them, once they
  // have been copied into arguments.
  LocalFree(words);
  const int code = RunServiceProgram(arguments);
  // Winsock must stay up until RunServiceProgram has returned.
  WSACleanup();
  return code;
}

}  // namespace corvane::service
