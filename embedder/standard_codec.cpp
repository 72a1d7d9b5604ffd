/*
 * Turns value trees into tagged bytes and back by recursion: Writer visits the variant inside a
 * value and appends to a buffer, and Reader switches on the tag byte and moves a position through
 * a span. The two must mirror each other step by step, padding included, because nothing in the
 * bytes marks where padding lies. Both pass a depth that starts at 0 and grows by one per list or
 * map. The codec object holds no state; each call builds its own Writer or Reader.
 */
#include "embedder/standard_codec.h"

#include <bit>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/text/utf8.h"

namespace corvane::embedder {

namespace {

// These numbers are written into messages, so changing one breaks every peer. 5 is unassigned here
// and is refused by the reader.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUint8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Maps above this size get a key index while decoding, so duplicate keys do
// not make decoding quadratic.
constexpr std::size_t kIndexedMapSize = 16;

// Appends to a buffer that may already hold the start of a larger message. If a value is refused
// halfway, the bytes written before it stay in the buffer.
class Writer {
 public:
  explicit Writer(Bytes &out) : out_(out) {}

  void value(const EncodableValue &value, int depth) {
    struct Visitor {
      Writer &w;
      int depth;
      void operator()(std::monostate) const { w.byte(kNull); }
      void operator()(bool v) const { w.byte(v ? kTrue : kFalse); }
      void operator()(std::int32_t v) const {
        w.byte(kInt32);
        w.little(static_cast<std::uint32_t>(v));
      }
      // Values that fit go out as int32, so an int64 of 7 takes 5 bytes instead of 9 and decodes
      // as an int32.
      void operator()(std::int64_t v) const {
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max()) {
          (*this)(static_cast<std::int32_t>(v));
          return;
        }
        w.byte(kInt64);
        w.little(static_cast<std::uint64_t>(v));
      }
      // At the start of a message the tag sits at offset 0, seven zero bytes follow, and the
      // number fills offsets 8 to 15. An int64 gets no such padding.
      void operator()(double v) const {
        w.byte(kFloat64);
        w.align(8);
        w.little(std::bit_cast<std::uint64_t>(v));
      }
      void operator()(const std::string &v) const { w.string(v); }
      void operator()(const std::vector<std::uint8_t> &v) const {
        w.byte(kUint8List);
        w.size(v.size());
        w.out_.insert(w.out_.end(), v.begin(), v.end());
      }
      void operator()(const std::vector<std::int32_t> &v) const {
        w.typedList<std::uint32_t>(kInt32List, v);
      }
      void operator()(const std::vector<std::int64_t> &v) const {
        w.typedList<std::uint64_t>(kInt64List, v);
      }
      void operator()(const std::vector<float> &v) const {
        w.typedList<std::uint32_t>(kFloat32List, v);
      }
      void operator()(const std::vector<double> &v) const {
        w.typedList<std::uint64_t>(kFloat64List, v);
      }
      void operator()(const EncodableList &v) const {
        // Checked before the tag is written and before recursing. The outermost container has
        // depth 0, so 128 nested containers pass and the next one throws.
        w.enter(depth);
        w.byte(kList);
        w.size(v.size());
        for (const EncodableValue &item : v) w.value(item, depth + 1);
      }
      void operator()(const EncodableMap &v) const {
        w.enter(depth);
        w.byte(kMap);
        w.size(v.size());
        for (const auto &[key, item] : v) {
          w.string(key);
          w.value(item, depth + 1);
        }
      }
    };
    std::visit(Visitor{*this, depth}, value.variant());
  }

 private:
  void enter(int depth) {
    if (depth >= kMaxNestingDepth) throw CodecError("value nested too deeply to encode");
  }
  void byte(std::uint8_t b) { out_.push_back(b); }
  template <typename U>
  void little(U v) {
    for (std::size_t i = 0; i < sizeof(U); ++i)
      out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void align(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
  }
  // Sizes below 254 are the byte itself; 254 and 255 announce a 2-byte or 4-byte size. 253 is one
  // byte, 254 becomes 254, 254, 0, and 300 (0x012C) becomes 254, 44, 1.
  void size(std::size_t n) {
    if (n < 254) {
      byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      byte(254);
      little(static_cast<std::uint16_t>(n));
    } else if (n <= 0xFFFFFFFFu) {
      byte(255);
      little(static_cast<std::uint32_t>(n));
    } else {
      throw CodecError("value too large to encode");
    }
  }
  void string(const std::string &text) {
    byte(kString);
    if (text::IsValidUtf8(text)) {
      size(text.size());
      out_.insert(out_.end(), text.begin(), text.end());
    } else {
      // What is written is always UTF-8; what is read must already be.
      const std::string valid = text::RepairUtf8(text, text::Utf8Policy::kRepair);
      // The size is that of the repaired text, which can differ from the input's because U+FFFD
      // takes three bytes.
      size(valid.size());
      out_.insert(out_.end(), valid.begin(), valid.end());
    }
  }
  template <typename U, typename T>
  void typedList(std::uint8_t tag, const std::vector<T> &values) {
    static_assert(sizeof(U) == sizeof(T));
    byte(tag);
    size(values.size());
    // Padding comes after the size, whose own length varies, and is written even for an empty
    // list, as the reader skips it there too.
    align(sizeof(T));
    out_.reserve(out_.size() + values.size() * sizeof(T));
    for (T v : values) little(std::bit_cast<U>(v));
  }

  Bytes &out_;
};

// Keeps pos_ at or below data_.size(): each read checks the remaining length before moving on. The
// span is borrowed and must outlive the reader.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, std::size_t offset) : data_(data), pos_(offset) {}

  std::size_t offset() const { return pos_; }

  EncodableValue value(int depth) {
    const std::uint8_t tag = byte();
    switch (tag) {
      case kNull:
        return EncodableValue();
      case kTrue:
        return EncodableValue(true);
      case kFalse:
        return EncodableValue(false);
      case kInt32:
        return EncodableValue(static_cast<std::int32_t>(little<std::uint32_t>()));
      case kInt64:
        return EncodableValue(static_cast<std::int64_t>(little<std::uint64_t>()));
      case kFloat64:
        align(8);
        return EncodableValue(std::bit_cast<double>(little<std::uint64_t>()));
      case kString:
        return EncodableValue(stringBody());
      case kUint8List: {
        const std::size_t n = size();
        need(n);
        std::vector<std::uint8_t> bytes(data_.begin() + pos_, data_.begin() + pos_ + n);
        pos_ += n;
        return EncodableValue(std::move(bytes));
      }
      case kInt32List:
        return EncodableValue(typedList<std::int32_t, std::uint32_t>());
      case kInt64List:
        return EncodableValue(typedList<std::int64_t, std::uint64_t>());
      case kFloat32List:
        return EncodableValue(typedList<float, std::uint32_t>());
      case kFloat64List:
        return EncodableValue(typedList<double, std::uint64_t>());
      case kList: {
        enter(depth);
        const std::size_t n = size();
        // Every element takes at least one byte.
        if (n > remaining()) throw CodecError("list size past the end of the message");
        EncodableList list;
        // The size check above bounds this reservation by the message length, so a few bytes
        // cannot claim billions of elements.
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
        return EncodableValue(std::move(list));
      }
      case kMap:
        enter(depth);
        return EncodableValue(map(depth));
      default:
        // byte() has already moved past the tag, hence the 1 subtracted for its offset.
        throw CodecError("unknown type tag " + std::to_string(tag) + " at offset " +
                         std::to_string(pos_ - 1));
    }
  }

 private:
  // Comparing against this difference, rather than adding to pos_, keeps a huge size from
  // overflowing the check.
  std::size_t remaining() const { return data_.size() - pos_; }
  void need(std::size_t n) const {
    if (n > remaining()) throw CodecError("message truncated");
  }
  void enter(int depth) const {
    if (depth >= kMaxNestingDepth) throw CodecError("message nested too deeply");
  }
  std::uint8_t byte() {
    need(1);
    return data_[pos_++];
  }
  template <typename U>
  U little() {
    need(sizeof(U));
    U v = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(data_[pos_ + i]) << (8 * i);
    pos_ += sizeof(U);
    return v;
  }
  void align(std::size_t alignment) {
    // The outer modulo turns a full step into none: for alignment 8, position 3 skips 5 bytes and
    // position 8 skips 0. Skipped bytes are not inspected.
    const std::size_t pad = (alignment - pos_ % alignment) % alignment;
    need(pad);
    pos_ += pad;
  }
  // Accepts a small size in a longer form, such as 255, 5, 0, 0, 0 for 5, though the writer uses
  // the shortest.
  std::size_t size() {
    const std::uint8_t first = byte();
    if (first < 254) return first;
    if (first == 254) return little<std::uint16_t>();
    return little<std::uint32_t>();
  }
  // The view points into the message and copies nothing; it is valid as long as the message is.
  std::string_view stringView() {
    const std::size_t n = size();
    need(n);
    std::string_view text(reinterpret_cast<const char *>(data_.data() + pos_), n);
    if (!text::IsValidUtf8(text)) throw CodecError("string is not valid UTF-8");
    pos_ += n;
    return text;
  }
  std::string stringBody() { return std::string(stringView()); }
  template <typename T, typename U>
  std::vector<T> typedList() {
    const std::size_t n = size();
    align(sizeof(T));
    // Dividing avoids the overflow that multiplying n by the element size could cause.
    if (n > remaining() / sizeof(T))
      throw CodecError("typed list size past the end of the message");
    std::vector<T> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) values.push_back(std::bit_cast<T>(little<U>()));
    return values;
  }
  EncodableMap map(int depth) {
    const std::size_t n = size();
    // Every entry takes at least a key tag and a value tag.
    if (n > remaining() / 2) throw CodecError("map size past the end of the message");
    EncodableMap map;
    map.reserve(n);
    // Maps each key to its position in the map. The keys view the message rather than the map's
    // strings, so they stay valid while the map grows.
    std::unordered_map<std::string_view, std::size_t> index;
    for (std::size_t i = 0; i < n; ++i) {
      if (byte() != kString) throw CodecError("map key is not a string");
      const std::string_view key = stringView();
      EncodableValue item = value(depth + 1);
      // A repeated key replaces the earlier value and keeps its place.
      if (n > kIndexedMapSize) {
        // map.size() is read before the append, so it is the new entry's position. With keys a, b,
        // a, c the second a finds position 0 and c gets 2, not 3.
        const auto [it, inserted] = index.try_emplace(key, map.size());
        if (!inserted) {
          (map.begin() + static_cast<std::ptrdiff_t>(it->second))->second = std::move(item);
          continue;
        }
        map.appendUnchecked(std::string(key), std::move(item));
      } else {
        map.set(std::string(key), std::move(item));
      }
    }
    return map;
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_;
};

}  // namespace

const StandardMessageCodec &StandardMessageCodec::instance() {
  static const StandardMessageCodec codec;
  return codec;
}

Bytes StandardMessageCodec::encode(const EncodableValue &value) const {
  Bytes out;
  writeValue(out, value);
  return out;
}

EncodableValue StandardMessageCodec::decode(std::span<const std::uint8_t> message) const {
  std::size_t offset = 0;
  EncodableValue value = readValue(message, offset);
  // readValue() stops after one value, so this is what refuses trailing bytes.
  if (offset != message.size()) throw CodecError("unexpected bytes after the value");
  return value;
}

void StandardMessageCodec::writeValue(Bytes &out, const EncodableValue &value) const {
  Writer(out).value(value, 0);
}

EncodableValue StandardMessageCodec::readValue(std::span<const std::uint8_t> message,
                                               std::size_t &offset) const {
  // Without this check the remaining length would wrap around to a huge number.
  if (offset > message.size()) throw CodecError("message truncated");
  Reader reader(message, offset);
  EncodableValue value = reader.value(0);
  // Moved only on success; when reading throws, the caller's offset is unchanged.
  offset = reader.offset();
  return value;
}

}  // namespace corvane::embedder
