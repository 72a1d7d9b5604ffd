#include "client/app/storage/preference_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include "client/app/storage/atomic_file.h"
#include "client/app/storage/storage_exception.h"
#include "common/json/bounded_json.h"
#include "common/text/utf8.h"

namespace corvane::storage {
namespace {

using Json = nlohmann::ordered_json;

constexpr mode_t kPreferenceMode = 0644;
// Texts from this size on keep their written form between writes.
constexpr std::size_t kLargeText = 64 * 1024;

enum class FileRead { read, absent, folder, unreadable };

// The file's text, telling a missing file from a folder in its place and from one that is there
// but cannot be read (the last with its errno).
FileRead readPreferenceFile(const std::filesystem::path &path, std::string &text, int &error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ENOENT ? FileRead::absent : FileRead::unreadable;
  }
  struct stat info {};
  FileRead outcome = FileRead::read;
  if (::fstat(fd, &info) != 0) {
    error = errno;
    outcome = FileRead::unreadable;
  } else if (S_ISDIR(info.st_mode)) {
    outcome = FileRead::folder;
  } else {
    char buffer[64 * 1024];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        outcome = FileRead::unreadable;
        break;
      }
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return outcome;
}

}  // namespace

PreferenceStore::PreferenceStore(std::filesystem::path appSupportFolder)
    : path_(std::move(appSupportFolder) / kFileName),
      writer_(std::make_unique<PreferenceWriter>(path_, kPreferenceMode)) {
  readFile();
}

void PreferenceStore::readFile() {
  std::string text;
  int error = 0;
  switch (readPreferenceFile(path_, text, error)) {
    case FileRead::absent:
      return;
    case FileRead::folder:
      problem_ = Problem::blocked;
      problemDetail_ = path_.string() + " is a folder, so no setting can be saved.";
      return;
    case FileRead::unreadable:
      keepAside("could not be read: " + std::string(std::strerror(error)));
      return;
    case FileRead::read:
      break;
  }
  Json parsed = json::ParseBoundedJson<Json>(text);
  if (parsed.is_object()) {
    values_ = std::move(parsed);
    return;
  }
  keepAside("is not a JSON object");
}

void PreferenceStore::keepAside(const std::string &reason) {
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  const std::filesystem::path aside =
      path_.parent_path() / ("preferences.unreadable-" + std::to_string(millis) + ".json");
  std::error_code moved;
  std::filesystem::rename(path_, aside, moved);
  if (moved) {
    // Writing now would replace settings that may only be unreadable for the moment.
    problem_ = Problem::blocked;
    problemDetail_ = path_.string() + " " + reason + ", and could not be kept aside (" +
                     moved.message() + "), so no setting is saved.";
    return;
  }
  problem_ = Problem::reset;
  problemDetail_ = path_.string() + " " + reason + "; it was kept as " + aside.string() +
                   " and the settings start from their defaults.";
}

const Json *PreferenceStore::find(const std::string &key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &*it;
}

std::optional<std::string> PreferenceStore::getString(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> PreferenceStore::getBool(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> PreferenceStore::getInt(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

std::optional<double> PreferenceStore::getDouble(const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<std::vector<std::string>> PreferenceStore::getStringList(
    const std::string &key) const {
  const Json *value = find(key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<std::string> items;
  for (const Json &item : *value) {
    if (!item.is_string()) return std::nullopt;
    items.push_back(item.get<std::string>());
  }
  return items;
}

bool PreferenceStore::contains(const std::string &key) const {
  return find(key) != nullptr;
}

std::vector<std::string> PreferenceStore::keys(std::string_view prefix) const {
  std::vector<std::string> result;
  for (const auto &item : values_.items()) {
    if (item.key().starts_with(prefix)) result.push_back(item.key());
  }
  return result;
}

bool PreferenceStore::setString(const std::string &key, const std::string &value) {
  return set(key, value);
}
QFuture<PreferenceWriteResult> PreferenceStore::setStringLater(const std::string &key,
                                                               const std::string &value) {
  Json next(value);
  if (const Json *current = find(key); current != nullptr && *current == next) {
    return QtFuture::makeReadyFuture(PreferenceWriteResult{true, {}});
  }
  change(key, std::move(next));
  writtenLargeTexts_.erase(key);
  return writeLater(values_);
}

bool PreferenceStore::setBool(const std::string &key, bool value) {
  return set(key, value);
}
bool PreferenceStore::setInt(const std::string &key, std::int64_t value) {
  return set(key, value);
}
bool PreferenceStore::setDouble(const std::string &key, double value) {
  return set(key, value);
}
bool PreferenceStore::setStringList(const std::string &key, const std::vector<std::string> &value) {
  return set(key, Json(value));
}

bool PreferenceStore::remove(const std::string &key) {
  if (!contains(key)) return true;
  Json next = values_;
  next.erase(key);
  return persist(std::move(next), key);
}

bool PreferenceStore::set(const std::string &key, Json value) {
  // Saving a whole set of preferences writes each; only a change is worth the file.
  if (const Json *current = find(key); current != nullptr && *current == value) return true;
  std::vector<Change> changes;
  changes.push_back(change(key, std::move(value)));
  writtenLargeTexts_.erase(key);
  return persistChanges(std::move(changes));
}

bool PreferenceStore::setPreparedStrings(std::vector<std::pair<std::string, PreparedText>> texts) {
  std::vector<Change> changes;
  for (auto &[key, text] : texts) {
    changes.push_back(change(key, std::move(text.value)));
    writtenLargeTexts_[key] = std::make_shared<const std::string>(std::move(text.written));
  }
  return persistChanges(std::move(changes));
}

QFuture<PreferenceWriteResult> PreferenceStore::setPreparedStringsLater(
    std::vector<std::pair<std::string, PreparedText>> texts) {
  for (auto &[key, text] : texts) {
    change(key, std::move(text.value));
    writtenLargeTexts_[key] = std::make_shared<const std::string>(std::move(text.written));
  }
  return writeLater(values_);
}

QFuture<PreferenceWriteResult> PreferenceStore::setValuesLater(
    std::vector<std::pair<std::string, std::optional<Json>>> values) {
  bool changed = false;
  for (auto &[key, value] : values) {
    const Json *current = find(key);
    if (!value) {
      if (current == nullptr) continue;
      values_.erase(key);
    } else {
      if (current != nullptr && *current == *value) continue;
      change(key, std::move(*value));
    }
    writtenLargeTexts_.erase(key);
    changed = true;
  }
  if (!changed) return QtFuture::makeReadyFuture(PreferenceWriteResult{true, {}});
  return writeLater(values_);
}

PreferenceStore::Change PreferenceStore::change(const std::string &key, Json value) {
  // Changed in place and put back on failure: a copy of the whole view, which holds the
  // large texts, cost as much as the write itself.
  Change made{key, std::nullopt};
  auto &members = values_.get_ref<Json::object_t &>();
  if (const auto it = members.find(key); it != members.end()) {
    made.previous = std::exchange(it->second, std::move(value));
  } else {
    members.emplace(key, std::move(value));
  }
  return made;
}

QFuture<PreferenceWriteResult> PreferenceStore::writeLater(const Json &values) {
  if (problem_ == Problem::blocked) {
    return QtFuture::makeReadyFuture(PreferenceWriteResult{false, problemDetail_});
  }
  return writer_->write(fileText(values));
}

bool PreferenceStore::writeNow(const Json &values) {
  // Through the writer, so that it lands after every write asked for before it.
  const PreferenceWriteResult result = writeLater(values).result();
  if (!result.written) lastError_ = result.error;
  return result.written;
}

bool PreferenceStore::persistChanges(std::vector<Change> changes) {
  if (writeNow(values_)) return true;
  for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
    writtenLargeTexts_.erase(it->key);
    if (it->previous) {
      values_[it->key] = std::move(*it->previous);
    } else {
      values_.erase(it->key);
    }
  }
  return false;
}

PreferenceStore::PreparedText PreferenceStore::prepareText(std::string value) {
  std::string written = quotedJsonText(value);
  return PreparedText{std::move(value), std::move(written)};
}

bool PreferenceStore::persist(Json next, const std::string &removed) {
  if (!writeNow(next)) return false;
  writtenLargeTexts_.erase(removed);
  values_ = std::move(next);
  return true;
}

PreferenceWriter::Text PreferenceStore::fileText(const Json &values) {
  if (!values.is_object()) {
    return [values] { return jsonText(values); };
  }
  // Each member as its key's text and, for a large text, its written form instead of the
  // value: copying the value would cost as much as writing it.
  struct Member {
    std::string key;
    Json value;
    std::shared_ptr<const std::string> written;
  };
  std::vector<Member> members;
  members.reserve(values.size());
  for (auto it = values.begin(); it != values.end(); ++it) {
    const Json &value = it.value();
    if (!value.is_string() || value.get_ref<const std::string &>().size() < kLargeText) {
      members.push_back(Member{it.key(), value, nullptr});
      continue;
    }
    // A large text always has its written form cached once it was written or prepared.
    auto cached = writtenLargeTexts_.find(it.key());
    if (cached == writtenLargeTexts_.end()) {
      cached =
          writtenLargeTexts_.emplace(it.key(), std::make_shared<const std::string>(jsonText(value)))
              .first;
    }
    members.push_back(Member{it.key(), nullptr, cached->second});
  }
  return [members = std::move(members)] {
    // The same text as jsonText(values), member by member.
    std::string text = "{";
    std::size_t large = 0;
    for (const Member &member : members) {
      if (member.written) large += member.written->size();
    }
    text.reserve(large + 4096);
    for (const Member &member : members) {
      if (text.size() > 1) text.push_back(',');
      text += jsonText(Json(member.key));
      text.push_back(':');
      text += member.written ? *member.written : jsonText(member.value);
    }
    text.push_back('}');
    return text;
  };
}

void storePreference(PreferenceStore &store, const std::string &key, const std::string &value) {
  if (!store.setString(key, value)) {
    throw StorageException("Preference write failed: " + store.lastError());
  }
}

void erasePreference(PreferenceStore &store, const std::string &key) {
  if (!store.remove(key)) throw StorageException("Preference write failed: " + store.lastError());
}

namespace {

// How many bytes each byte takes in a JSON string as the library writes it: escapes for the
// quote, the backslash and control characters, everything else (UTF-8 included) as it is.
constexpr std::array<unsigned char, 256> kEscapedLength = [] {
  std::array<unsigned char, 256> lengths{};
  for (unsigned char &length : lengths) length = 1;
  for (int c = 0; c < 0x20; ++c) lengths[c] = 6;
  for (int c : {'\b', '\t', '\n', '\f', '\r', '"', '\\'}) lengths[c] = 2;
  return lengths;
}();

// The high bit of each of the eight bytes of `word` that is not copied as it is: a control
// character, the quote, the backslash, and with `withUtf8` the bytes of UTF-8 sequences
// (which need checking). Exact per byte: no borrow crosses from one byte to the next.
uint64_t carefulBytes(uint64_t word, bool withUtf8) {
  constexpr uint64_t ones = 0x0101010101010101ULL;
  constexpr uint64_t highs = 0x8080808080808080ULL;
  const uint64_t low = word & ~highs;
  const uint64_t control = ~(low + ones * (0x80 - 0x20));
  const uint64_t quote = ~((low ^ (ones * '"')) + ones * 0x7f);
  const uint64_t backslash = ~((low ^ (ones * '\\')) + ones * 0x7f);
  const uint64_t special = (control | quote | backslash) & ~word & highs;
  return withUtf8 ? special | (word & highs) : special;
}

}  // namespace

std::string quotedJsonText(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char *const in = text.data();
  const size_t count = text.size();
  std::string written;
  // Room for the text and a few escapes; grown when the escapes need more. Eight bytes of
  // slack let whole words be copied past the end of what is kept.
  written.resize(count + count / 8 + 16);
  size_t used = 0;
  written[used++] = '"';
  size_t pos = 0;
  while (pos < count) {
    if (written.size() - used < 16) written.resize(written.size() * 2);
    char *out = written.data() + used;
    if (pos + 8 <= count) {
      uint64_t word;
      std::memcpy(&word, in + pos, sizeof word);
      std::memcpy(out, &word, sizeof word);
      const uint64_t careful = carefulBytes(word, true);
      if (careful == 0) {
        used += 8;
        pos += 8;
        continue;
      }
      // Bytes are in memory order: the lowest set bit is the first byte that needs care.
      const size_t plain = static_cast<size_t>(std::countr_zero(careful)) / 8;
      used += plain;
      pos += plain;
      out += plain;
    }
    const auto c = static_cast<unsigned char>(in[pos]);
    if (c >= 0x80) {
      std::size_t replaced = 0;
      const std::size_t length =
          text::Utf8SequenceAt(text, pos, text::Utf8Policy::kStrict, replaced);
      // The repairing writer is the one that decides what replaces bytes that are not UTF-8.
      if (length == 0) return jsonText(Json(std::string(text)));
      std::memcpy(out, in + pos, length);
      used += length;
      pos += length;
      continue;
    }
    ++pos;
    if (kEscapedLength[c] == 1) {
      *out = static_cast<char>(c);
      ++used;
      continue;
    }
    out[0] = '\\';
    switch (c) {
      case '"':
      case '\\':
        out[1] = static_cast<char>(c);
        break;
      case '\b':
        out[1] = 'b';
        break;
      case '\t':
        out[1] = 't';
        break;
      case '\n':
        out[1] = 'n';
        break;
      case '\f':
        out[1] = 'f';
        break;
      case '\r':
        out[1] = 'r';
        break;
      default:
        out[1] = 'u';
        out[2] = '0';
        out[3] = '0';
        out[4] = kHex[c >> 4];
        out[5] = kHex[c & 0xf];
        break;
    }
    used += kEscapedLength[c];
  }
  written.resize(used);
  written.push_back('"');
  return written;
}

std::string jsonText(const Json &value) {
  // The library's replacing writer is text::Utf8Policy::kRepair (one U+FFFD per
  // maximal ill-formed subpart, held equal by common/text's tests), done in the
  // same pass that writes the text.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace corvane::storage
