/*
 * Sends one HEAD request and drops its outcome: the caller learns neither the status nor whether
 * anything was sent. The URL is split into host, path and query, then a session, a connection and
 * a request are opened, each from the one before, and a failure at any step just returns. The call
 * blocks until the response headers arrive or a step fails or times out.
 */
#include "native/head_request.h"

#include <windows.h>
#include <winhttp.h>

#include "native/win32/wide_text.h"

namespace corvane::native {
namespace {

// Closes a WinHTTP handle on every path out.
class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) WinHttpCloseHandle(handle_);
  }
  // A copy would close the same handle a second time.
  InternetHandle(const InternetHandle &) = delete;
  InternetHandle &operator=(const InternetHandle &) = delete;
  explicit operator bool() const { return handle_ != nullptr; }
  HINTERNET Get() const { return handle_; }

 private:
  HINTERNET handle_;
};

}  // namespace

void SendHeadRequest(const std::string &url, const std::string &userAgent,
                     std::uint32_t timeoutMillis) {
  const std::wstring wideUrl = win32::Widen(url);
  // Given buffers of our own, WinHttpCrackUrl copies each part out with a terminator; a part too
  // long for its buffer makes it fail, and nothing is sent.
  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = sizeof host / sizeof *host;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = sizeof path / sizeof *path;
  // The query stays with the path, as the request line carries it; a fragment never leaves.
  wchar_t extra[2048] = {};
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = sizeof extra / sizeof *extra;
  if (!WinHttpCrackUrl(wideUrl.c_str(), static_cast<DWORD>(wideUrl.size()), 0, &parts) ||
      parts.dwHostNameLength == 0) {
    return;
  }
  std::wstring target = path;
  if (target.empty()) target = L"/";
  const std::wstring query(extra);
  // Without a '#', find returns npos and substr keeps everything; "?a=1#top" becomes "?a=1".
  target += query.substr(0, query.find(L'#'));

  // The handles are destroyed in reverse order of declaration: request, connection, session.
  InternetHandle session(WinHttpOpen(win32::Widen(userAgent).c_str(),
                                     WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                     WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return;
  // The limit holds for resolving, connecting, sending and receiving separately, so the whole call
  // can take longer than timeoutMillis.
  const int limit = static_cast<int>(timeoutMillis);
  if (!WinHttpSetTimeouts(session.Get(), limit, limit, limit, limit)) return;
  InternetHandle connection(WinHttpConnect(session.Get(), host, parts.nPort, 0));
  if (!connection) return;
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  InternetHandle request(WinHttpOpenRequest(connection.Get(), L"HEAD", target.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            flags));
  if (!request) return;
  if (WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                         0, 0, 0)) {
    WinHttpReceiveResponse(request.Get(), nullptr);
  }
}

}  // namespace corvane::native
