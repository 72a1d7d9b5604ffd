#pragma once

#include <string>

namespace corvane::service {

enum class EngineDocumentKind { SingBox, Xray };

// How the system the engines run on reads a path. Windows: drive letters, either
// separator, letters without regard to case, device names (NUL, COM1) in any folder, and
// trailing dots and blanks dropped from every name.
enum class PathRules { Posix, Windows };
#ifdef _WIN32
inline constexpr PathRules kSystemPathRules = PathRules::Windows;
#else
inline constexpr PathRules kSystemPathRules = PathRules::Posix;
#endif

// The engines run with the service's rights, so a document may only name
// files of folders the engine owns: outputs (logs, caches) in its data
// folder, inputs (certificates, keys, rule sets, geo data) there or in the
// install folder. Member names count without regard to case, as the engines
// read them. A document that cannot be read as JSON, repeats a member name in
// one object or nests deeper than any engine document needs cannot be checked
// and is refused too. False with the reason otherwise.
bool CheckEngineDocumentPaths(EngineDocumentKind kind, const std::string &engineName,
                              const std::string &document, const std::string &dataFolder,
                              const std::string &installFolder, std::string &error,
                              PathRules rules = kSystemPathRules);

}  // namespace corvane::service
