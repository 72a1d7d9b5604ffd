#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
// handles in this process. It "loads" when the library file is installed in
// the folder, as the real one would; null otherwise.
std::unique_ptr<WintunLibrary> LoadWintunLibrary(const std::string &folder);

struct WintunAdapterRecord {
  std::string name;
  std::string tunnelType;
  AdapterGuid guid{};
  int openHandles = 0;
};

// Adapters present now (those with an open handle), for the parts that look
// adapters up by name.
std::vector<WintunAdapterRecord> ListWintunAdapters();

// Parses "{8-4-4-4-12}" hexadecimal identifiers.
bool ParseAdapterGuid(const std::string &text, AdapterGuid &guid);

}  // namespace corvane::native
