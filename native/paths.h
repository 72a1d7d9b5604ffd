#pragma once

#include <string>

#include "native/environment.h"

namespace corvane::native {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Joins a folder and a name: the name alone when the folder is empty, the folder
// alone when the name is empty, directly when the folder already ends in a
// separator, else with this platform's separator ('/' on POSIX, '\\' on Windows).
std::string CombinePath(const std::string &folder, const std::string &name);

// The path up to, not including, its last '/' or '\\'; empty when it has none.
std::string ParentDirectory(const std::string &path);

// Full path of the running executable; empty on failure.
std::string GetModuleFilePath();

// The final path of an existing file or folder: absolute, with every symbolic
// link and "." or ".." resolved. False when the path does not exist.
bool ResolveFinalPath(const std::string &path, std::string &finalPath);

// Paths compare as the file system compares names: exactly on POSIX, where a
// path differing only in letter case names another file; without letter case
// on Windows.
bool PathsEqual(const std::string &left, const std::string &right);

// True when both paths resolve and their final paths are equal.
bool PathsReferToSameFile(const std::string &left, const std::string &right);

// The first file of that name found as this platform searches for programs, or empty. POSIX:
// each non-empty folder of the environment's PATH, split at ':' (an empty entry would be
// the current folder, which is not ours to trust). Windows: SearchPathW in the standard
// order, which reads the process's own PATH.
std::string FindProgramOnPath(const Environment &environment, const std::string &fileName);

}  // namespace corvane::native
