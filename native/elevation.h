#pragma once

namespace corvane::native {

// True when the process holds the system's full rights: root on POSIX; on Windows an
// elevated token, an administrator's that the user-account control has not filtered.
bool IsProcessElevated();

}  // namespace corvane::native
