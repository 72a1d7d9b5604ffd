#pragma once

#include <string>

namespace corvane::native::win32 {

// The final path of an existing file or folder: links, junctions and short
// names resolved, the volume as a drive letter, the extended-length prefix
// taken off (\\?\UNC\ becoming \\). False when it cannot be opened or named.
bool FinalPathOf(const std::wstring &path, std::wstring &finalPath);

// Whether two paths are the same text as Windows compares names: ordinally,
// letter case ignored.
bool SamePathText(const std::wstring &left, const std::wstring &right);

}  // namespace corvane::native::win32
