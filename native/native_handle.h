#pragma once

#include <cstdint>

namespace corvane::native {

// An open file, pipe end or kernel object of this process, as the platform names it: a file
// descriptor on Linux, a HANDLE on Windows (whose invalid value is -1 too).
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace corvane::native
