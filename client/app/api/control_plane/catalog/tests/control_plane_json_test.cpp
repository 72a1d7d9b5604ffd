/*
 * Pins down what the lenient JSON readers give for good, odd and absent input. The text, integer
 * and boolean readers run over tables of one-member objects built by holding(), where an empty
 * optional as the expected value means the reader must refuse the input quietly. The date-time
 * cases share a fixture that fixes the process time zone, because a text without a zone is read as
 * local time. The map helpers are partly compared by address, which shows that they hand back a
 * part of their argument and not a copy. The last test feeds the readers mixed values and accepts
 * whatever they return, as long as nothing is thrown.
 */
#include "client/app/api/control_plane/catalog/control_plane_json.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace corvane::api {
namespace {

using namespace std::chrono;

// The inner pair starts with a string, so the JSON library's brace rule makes this an object with
// one member and not an array. The key has to stay "v", which the reader tests ask for.
Json holding(Json value) {
  return Json{{"v", std::move(value)}};
}

struct StringCase {
  const char *name;
  Json object;
  std::optional<std::string> expected;
};

class ReadStringTest : public testing::TestWithParam<StringCase> {};

// Numbers and booleans come back as their JSON text, while objects and arrays give null. Trimming
// covers the no-break space U+00A0, written here as the bytes C2 A0, besides ASCII blanks, and a
// text that is blank throughout counts as null and not as an empty string.
TEST_P(ReadStringTest, ReadsTrimmedTextOrNull) {
  EXPECT_EQ(readString(GetParam().object, "v"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ReadStringTest,
    testing::Values(StringCase{"Integer", holding(7), "7"},
                    StringCase{"Blanks", holding("   "), std::nullopt},
                    StringCase{"NonBreakingSpaces", holding("\xC2\xA0 x\xC2\xA0"), "x"},
                    StringCase{"Padded", holding("  Berlin \n"), "Berlin"},
                    StringCase{"Boolean", holding(false), "false"},
                    StringCase{"Fraction", holding(1.5), "1.5"},
                    StringCase{"Null", holding(nullptr), std::nullopt},
                    StringCase{"Object", holding(Json::object({{"a", 1}})), std::nullopt},
                    StringCase{"Array", holding(Json::array({"a"})), std::nullopt},
                    StringCase{"Missing", Json::object(), std::nullopt},
                    StringCase{"NotAnObject", Json::array({1}), std::nullopt}),
    [](const auto &info) { return info.param.name; });

struct IntCase {
  const char *name;
  Json object;
  std::optional<int64_t> expected;
};

class ReadIntTest : public testing::TestWithParam<IntCase> {};

// The stored type matters as well as the value: 3.0 is refused because it is a float, although the
// text "12" is taken as 12. Text may have one sign and blanks around it, but no fraction, exponent
// or hex prefix.
TEST_P(ReadIntTest, ReadsWholeNumbersOnly) {
  EXPECT_EQ(readInt(GetParam().object, "v"), GetParam().expected);
}

// The limits guard against wrapping. The largest uint64_t would turn into -1 if it were simply
// cast to int64_t, so it has to give null, while the largest int64_t must still come through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Values, ReadIntTest,
    testing::Values(IntCase{"Integer", holding(12), 12}, IntCase{"Negative", holding(-3), -3},
                    IntCase{"Text", holding("12"), 12}, IntCase{"PaddedText", holding(" 42 "), 42},
                    IntCase{"SignedText", holding("+7"), 7},
                    IntCase{"NegativeText", holding("-7"), -7},
                    IntCase{"Fraction", holding(12.5), std::nullopt},
                    IntCase{"WholeFloat", holding(3.0), std::nullopt},
                    IntCase{"FractionText", holding("12.5"), std::nullopt},
                    IntCase{"ExponentText", holding("1e3"), std::nullopt},
                    IntCase{"HexText", holding("0x1F"), std::nullopt},
                    IntCase{"DoubleSign", holding("+-1"), std::nullopt},
                    IntCase{"Word", holding("x"), std::nullopt},
                    IntCase{"Boolean", holding(true), std::nullopt},
                    IntCase{"Null", holding(nullptr), std::nullopt},
                    IntCase{"TooLargeText", holding("99999999999999999999"), std::nullopt},
                    IntCase{"TooLargeUnsigned", holding(std::numeric_limits<uint64_t>::max()),
                            std::nullopt},
                    IntCase{"LargestSigned", holding(std::numeric_limits<int64_t>::max()),
                            std::numeric_limits<int64_t>::max()},
                    IntCase{"Missing", Json::object(), std::nullopt}),
    [](const auto &info) { return info.param.name; });

struct BoolCase {
  const char *name;
  Json object;
  std::optional<bool> expected;
};

class ReadBoolTest : public testing::TestWithParam<BoolCase> {};

// Case and surrounding blanks do not matter for text. Of the numbers, the integers 1 and 0 count,
// so 2 and the float 1.0 give null, as does the word "yes".
TEST_P(ReadBoolTest, ReadsTruthValuesAndTheirTexts) {
  EXPECT_EQ(readBool(GetParam().object, "v"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ReadBoolTest,
                         testing::Values(BoolCase{"True", holding(true), true},
                                         BoolCase{"False", holding(false), false},
                                         BoolCase{"PaddedUpperText", holding("  TRUE "), true},
                                         BoolCase{"FalseText", holding("False"), false},
                                         BoolCase{"One", holding(1), true},
                                         BoolCase{"Zero", holding(0), false},
                                         BoolCase{"ZeroText", holding("0"), false},
                                         BoolCase{"Two", holding(2), std::nullopt},
                                         BoolCase{"WholeFloat", holding(1.0), std::nullopt},
                                         BoolCase{"Yes", holding("yes"), std::nullopt},
                                         BoolCase{"Null", holding(nullptr), std::nullopt},
                                         BoolCase{"Missing", Json::object(), std::nullopt}),
                         [](const auto &info) { return info.param.name; });

// Local-time cases need a known zone: the fixture pins TZ and restores it.
class ReadDateTimeTest : public testing::Test {
 protected:
  // The old value is copied into a string before setZone runs, since setenv may invalidate the
  // pointer that getenv returned. The minus sign in the zone is right: POSIX counts the offset
  // westwards, so -3 means UTC+3.
  void SetUp() override {
    if (const char *zone = std::getenv("TZ")) savedZone_ = zone;
    setZone("XYZ-3");  // three hours east of UTC, no daylight saving
  }
  // A variable that was unset before is removed again and not set to an empty text, which would be
  // a different state for tests that run later in this process.
  void TearDown() override {
    if (savedZone_) {
      setZone(savedZone_->c_str());
    } else {
      unsetenv("TZ");
      tzset();
    }
  }
  // The 1 lets setenv replace an existing value. The tzset call makes the C library take up the
  // new zone at once.
  static void setZone(const char *zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  // Empty when TZ was not set before the test, which TearDown has to tell apart from a set value.
  std::optional<std::string> savedZone_;
};

// The time of day is added as plain durations, so an hour of 24 would carry into the next day and
// not be refused. The expected values in the tables must therefore be real clock times.
UtcDateTime utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s);
}

// An offset is subtracted to reach UTC: 12:00 at +02:00 and 08:30 at -01:30 are both 10:00 UTC.
// The result can fall on another day, as 00:30 on 1 May at +01:00 is 23:30 on 30 April.
TEST_F(ReadDateTimeTest, ConvertsEveryAcceptedFormToTheSameInstantInUtc) {
  struct Case {
    const char *text;
    UtcDateTime expected;
  };
  const UtcDateTime tenUtc = utc(2024, 5, 1, 10);
  // Fraction digits past the ninth are cut off, so .123456789123 gives 123456789 nanoseconds. A
  // date alone means local midnight, which in the fixture's zone is 21:00 UTC on the day before.
  // Signed 64-bit nanoseconds since 1970 reach from 00:12:43 on 21 September 1677 to 23:47:16 on
  // 11 April 2262, so the last two rows are the outermost midnights that fit.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", tenUtc},
      {"2024-05-01t10:00:00z", tenUtc},
      {"2024-05-01T12:00:00+02:00", tenUtc},
      {"2024-05-01T12:00:00+0200", tenUtc},
      {"2024-05-01T08:30:00-01:30", tenUtc},
      {"2024-05-01 12:00+02", tenUtc},
      {"2024-05-01T10:00Z", tenUtc},
      {"2024-05-01T10Z", tenUtc},
      {"20240501T100000Z", tenUtc},
      {"2024-05-01T10:00:00 Z", tenUtc},
      {"  2024-05-01T10:00:00Z  ", tenUtc},
      {"2024-05-01T10:00:00.250Z", tenUtc + milliseconds(250)},
      {"2024-05-01T10:00:00,5Z", tenUtc + milliseconds(500)},
      {"2024-05-01T10:00:00.123456789123Z", tenUtc + nanoseconds(123456789)},
      {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
      {"2024-05-01T00:30:00+01:00", utc(2024, 4, 30, 23, 30)},
      // No zone designator: local time, here UTC+3.
      {"2024-05-01T13:00:00", tenUtc},
      {"2024-05-01", utc(2024, 4, 30, 21)},
      // The ends of what the clock's type holds.
      {"2262-04-11T00:00:00Z", utc(2262, 4, 11, 0)},
      {"1677-09-22T00:00:00Z", utc(1677, 9, 22, 0)},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readDateTime(holding(c.text), "v"), std::optional<UtcDateTime>(c.expected)) << c.text;
  }
}

// Refusal covers more than bad syntax. Days are checked against the calendar, so 29 February fails
// in 2023 though it passes in 2024, and an offset needs two hour digits and has to stay below 24
// hours. The row for 21 September 1677 misses the earliest instant that fits by less than 13
// minutes.
TEST_F(ReadDateTimeTest, GivesNullForTextsThatAreNotDateTimes) {
  const char *cases[] = {
      "",
      "   ",
      "yesterday",
      "2024",
      "2024-05",
      "2024-13-01",
      "2024-02-30",
      "2023-02-29",
      "2024-05-01T25:00:00Z",
      "2024-05-01T10:60Z",
      "2024-05-01T10:00:61Z",
      "2024-05-01T10:00:00+2",
      "2024-05-01T10:00:00+24:00",
      "2024-05-01T10:00:00.Z",
      "2024-05-01T10:Z",
      "2024-05-01T10:00:00Zjunk",
      "2024-05-01X10:00:00Z",
      "05/01/2024",
      // Past what the clock's type holds: converting them would overflow.
      "2262-04-12T00:00:00Z",
      "9999-12-31T23:59:59Z",
      "9999-12-31",
      "1677-09-21T00:00:00Z",
      "0001-01-01T00:00:00Z",
      "-100000-01-01T00:00:00Z",
  };
  for (const char *text : cases) {
    EXPECT_EQ(readDateTime(holding(text), "v"), std::nullopt) << text;
  }
  // A null member and a missing one end the same way as a text that cannot be read.
  EXPECT_EQ(readDateTime(holding(nullptr), "v"), std::nullopt);
  EXPECT_EQ(readDateTime(Json::object(), "v"), std::nullopt);
}

// Two of the six list entries are objects; the rest, the empty array included, are dropped without
// an error. A single object under "data" is not treated as a list of one, and a text that happens
// to contain JSON is not decoded.
TEST(AsMapListTest, KeepsOnlyObjectsOfAnArrayOrOfItsDataMember) {
  const Json list = Json::parse(R"([{"a": 1}, 5, "x", null, [], {"b": 2}])");
  struct Case {
    const char *name;
    Json value;
    size_t count;
  };
  const Case cases[] = {
      {"Array", list, 2},
      {"DataArray", Json{{"data", list}}, 2},
      {"ObjectWithoutData", Json{{"items", list}}, 0},
      {"DataObject", Json{{"data", {{"a", 1}}}}, 0},
      {"Text", "[{}]", 0},
      {"Null", nullptr, 0},
  };
  for (const Case &c : cases) {
    JsonMapList maps = asMapList(c.value);
    // This has to be an ASSERT, because a list that came out too short would make the indexing
    // below read past its end.
    ASSERT_EQ(maps.size(), c.count) << c.name;
    if (c.count == 2) {
      EXPECT_EQ(maps[0].get(), Json({{"a", 1}})) << c.name;
      EXPECT_EQ(maps[1].get(), Json({{"b", 2}})) << c.name;
    }
  }
}

// Addresses are compared on purpose: the caller gets a reference into its own document, so the
// document has to outlive the result. When "data" is missing or is not an object, the whole value
// comes back, even if it is a plain text.
TEST(DataMapTest, UnwrapsOnlyAnObjectDataMember) {
  const Json wrapped = Json::parse(R"({"data": {"regions": []}, "meta": 1})");
  EXPECT_EQ(&dataMap(wrapped), &wrapped["data"]);

  const Json dataList = Json::parse(R"({"data": [{"a": 1}], "meta": 1})");
  EXPECT_EQ(&dataMap(dataList), &dataList);

  const Json unwrapped = Json::parse(R"({"regions": []})");
  EXPECT_EQ(&dataMap(unwrapped), &unwrapped);

  const Json text = "data";
  EXPECT_EQ(&dataMap(text), &text);
}

// The two helpers differ in how they report a value that is not an object: asMap gives an empty
// object, so lookups can go on, and nullableMap gives null, so the caller can tell the difference.
// An array that holds an object is still not a map.
TEST(AsMapTest, GivesObjectsThroughAndEverythingElseAsEmpty) {
  const Json object = Json::parse(R"({"k": [1, 2]})");
  EXPECT_EQ(&asMap(object), &object);
  EXPECT_EQ(nullableMap(object), std::optional<Json>(object));

  for (const Json &other : {Json(nullptr), Json(3), Json("x"), Json::array({Json::object()})}) {
    EXPECT_TRUE(asMap(other).is_object()) << other.dump();
    EXPECT_TRUE(asMap(other).empty()) << other.dump();
    EXPECT_EQ(nullableMap(other), std::nullopt) << other.dump();
  }
}

// The values include numbers beyond int64_t, both empty containers and a "data" member that is not
// a map.
TEST(ReadersTest, NeverThrowForAnyDecodedValue) {
  const Json values[] = {nullptr,
                         true,
                         -1,
                         std::numeric_limits<uint64_t>::max(),
                         1e300,
                         "text",
                         Json::array(),
                         Json::object(),
                         Json{{"data", 1}}};
  for (const Json &value : values) {
    // Each value is used twice, once as the container itself and once as the member "v", so that
    // both the lookup and the conversion meet the wrong type.
    for (const Json &container : {value, holding(value)}) {
      EXPECT_NO_THROW({
        (void)asMap(container);
        (void)nullableMap(container);
        (void)dataMap(container);
        (void)asMapList(container);
        (void)readString(container, "v");
        (void)readInt(container, "v");
        (void)readBool(container, "v");
        (void)readDateTime(container, "v");
      }) << container.dump();
    }
  }
}

}  // namespace
}  // namespace corvane::api
