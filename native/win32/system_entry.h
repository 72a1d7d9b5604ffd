#pragma once

namespace corvane::native::win32 {

// An export of a system library, loaded from the system folder only; null when that system
// has no such export (an older Windows, or Wine).
void *FindSystemEntry(const wchar_t *library, const char *name);

}  // namespace corvane::native::win32
