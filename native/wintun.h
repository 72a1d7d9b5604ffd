#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "native/environment.h"

namespace corvane::native {

using AdapterGuid = std::array<std::uint8_t, 16>;

// An open Wintun adapter. The adapter stays present while a handle to it is
// held; destroying the handle closes it (the adapter's close function).
class WintunAdapter {
 public:
  virtual ~WintunAdapter() = default;
  virtual const std::string &Name() const = 0;
};

// The Wintun library's adapter entries.
class WintunLibrary {
 public:
  virtual ~WintunLibrary() = default;
  // Null when no adapter of that name exists.
  virtual std::unique_ptr<WintunAdapter> OpenAdapter(const std::string &name) = 0;
  // Null when the adapter cannot be created.
  virtual std::unique_ptr<WintunAdapter> CreateAdapter(const std::string &name,
                                                       const std::string &tunnelType,
                                                       const AdapterGuid &guid) = 0;
};

inline constexpr char kWintunLibraryFileName[] = "wintun.dll";

// The Wintun driver is not on this platform: the library is a recording
// stand-in that keeps each adapter's name, tunnel type, identifier and open
// handles in this process, and shows the adapter to other processes (as the
// driver would) through a record under the environment's program data while
// a handle is open. It "loads" when the library file is installed in the
// folder, as the real one would; null otherwise.
std::unique_ptr<WintunLibrary> LoadWintunLibrary(
    const std::string &folder, const Environment &environment = ProcessEnvironment());

struct WintunAdapterRecord {
  std::string name;
  std::string tunnelType;
  AdapterGuid guid{};
  int openHandles = 0;
  std::uint64_t luid = 0;  // the library's own answer for the adapter; 0 where it gives none
};

// Adapters present now in this process (those with an open handle), for the
// parts that look adapters up by name.
std::vector<WintunAdapterRecord> ListWintunAdapters();

// Where adapters held open by any process are recorded.
std::string WintunRecordFolder(const std::string &programData);

// Adapters that running processes hold open, as recorded in the folder
// (open-handle counts are not shared and stay 0).
std::vector<WintunAdapterRecord> ListRecordedWintunAdapters(const std::string &folder);

// The identifiers of the tunnel adapter with this alias: on Windows the system's (an adapter
// this process holds answers with the library's LUID), here those a stand-in adapter of the
// alias is given. 0 when there is none.
std::uint64_t VirtualAdapterLuid(const std::string &alias);
std::uint32_t VirtualAdapterIndex(const std::string &alias);

// "{8-4-4-4-12}" in upper-case hexadecimal.
std::string AdapterGuidText(const AdapterGuid &guid);

// Parses "{8-4-4-4-12}" hexadecimal identifiers.
bool ParseAdapterGuid(const std::string &text, AdapterGuid &guid);

}  // namespace corvane::native
