#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "native/environment.h"

namespace corvane::native {

// The tunnel manager's pipe, "\\.\pipe\CorvaneVPN.TunnelManager.v1" on Windows.
// On Linux a local pipe is a Unix-domain stream socket of that name in the pipe folder.
inline constexpr char kTunnelManagerPipeName[] = "CorvaneVPN.TunnelManager.v1";

// $CORVANE_PIPE_DIR, else /run/corvanevpn on Linux and \\.\pipe on Windows.
std::string PipeFolder(const Environment &environment = ProcessEnvironment());

// The path of the named pipe inside the pipe folder.
std::string PipePath(const std::string &name,
                     const Environment &environment = ProcessEnvironment());

}  // namespace corvane::native
