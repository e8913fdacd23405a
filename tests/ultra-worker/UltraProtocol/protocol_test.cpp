/*
 * Pins down the worker's line protocol: which request lines decode, which error each bad line
 * gives, and the exact JSON of the responses. Small helpers build request lines from raw JSON
 * pieces, and a table pairs each line with its expected id, error, samples and locale. One loop
 * runs every row through responseID and decode, and through decodeLine too when the line is small,
 * so the entry points are also checked against each other. The remaining tests compare encoded
 * responses byte for byte, and map errors to their wire strings and back.
 */
#include "UltraProtocol/Protocol.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.hpp"

namespace corvane::worker {
namespace {

using enum WorkerError;

// The helpers write host floats as the wire's little-endian bytes.
static_assert(std::endian::native == std::endian::little);

// The view points into the vector's own storage, so the vector must outlive it and must not be
// resized meanwhile. Each float gives 4 bytes.
std::string_view bytes_of(const std::vector<float>& samples) {
  return {reinterpret_cast<const char*>(samples.data()), samples.size() * 4};
}

std::string floats_base64(const std::vector<float>& samples) {
  return base64::encode(bytes_of(samples));
}

// The three arguments are raw JSON text, not values, so a case can put any type in any place: "1"
// gives a number id, while "\"1\"" gives a string id. The fixed text takes 28 bytes, within the 40
// reserved.
std::string line(std::string_view id, std::string_view samples, std::string_view locale) {
  std::string text;
  text.reserve(40 + id.size() + samples.size() + locale.size());
  text.append("{\"id\":").append(id).append(",\"samples\":").append(samples);
  text.append(",\"locale\":").append(locale).append("}");
  return text;
}

std::string json_string(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A request whose samples text is `count` copies of `c` (built in one buffer: these are large).
std::string request_with_text(std::size_t count, char c, std::string_view locale = "null") {
  // Neither c nor locale is checked: c may lie outside the base64 alphabet, and locale is raw JSON
  // text that brings its own quotes.
  std::string text;
  text.reserve(count + 64);
  text.append(R"({"id":1,"samples":")").append(count, c).append(R"(","locale":)");
  text.append(locale).append("}");
  return text;
}

// A request of `count` samples, each i * 1e-6.
std::string request_of(std::size_t count) {
  std::vector<float> samples(count);
  // Each index converts to float exactly, as the largest count used here, 14,400,001, is below
  // 2^24 = 16,777,216. The test can therefore work out the expected last sample from its index
  // alone.
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) * 1e-6f;
  std::string text;
  text.reserve(count / 3 * 4 + 64);
  text.append(R"({"id":1,"samples":")");
  base64::append_encoded(text, bytes_of(samples));
  text.append(R"(","locale":null})");
  return text;
}

// One row of the decode table. The line is made by a function, so the lines of many megabytes
// exist only while their own row runs.
struct DecodeCase {
  const char* name;
  std::function<std::string()> make_line;
  // The last accepted id; a request's id must be greater. With 5 here, ids 4 and 5 are refused and
  // 6 decodes.
  std::int64_t after;
  std::optional<WorkerError> error;  // nothing: decodes
  // Expected from responseID for good and bad lines alike, and also the id of the request when the
  // line decodes.
  std::int64_t response_id;
  // For lines that decode: the samples (when listed) and the locale.
  std::optional<std::vector<float>> samples = std::nullopt;
  std::optional<std::string> locale = std::nullopt;
  // For requests too long to list: only the count and the last sample are compared.
  std::optional<std::size_t> sample_count = std::nullopt;
};

// The lambda holds its own copy of the text, so it stays valid after the argument is gone, and
// returns a fresh string that the loop may move from.
std::function<std::string()> fixed(std::string text) {
  return [text] { return text; };
}

const std::string kLocale128(128, 'a');
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// A finite value just below 2.0, so it passes the sample checks while its base64 is rich in
// slashes.
const float kAllOnesMantissa = std::bit_cast<float>(0x3FFFFFFFu);

// The response id is 0 when the line is not one valid JSON object, or when the id is missing,
// repeated or not an integer that fits in 64 bits. An id that is readable but too large is still
// answered: 2^53 comes back as itself with invalidID, while 2^63 gives 0 with invalidRequest.
TEST(WorkerRequest, DecodesAndAnswersTheIdOfEveryLine) {
  // Rows with two faults fix the order of checks: keys come before the id, the id before the
  // locale, and the locale before the amount of audio. The amount also comes before the base64
  // content. The limit of 14,400,000 samples is 57,600,000 bytes, or 76,800,000 base64 characters,
  // so a text of 76,800,001 asterisks gives audioTooLarge and not invalidSamples.
  const std::vector<DecodeCase> cases = {
      {"smallest request", fixed(line("1", "\"\"", "null")), 0, {}, 1, std::vector<float>{}},
      {"samples and locale", fixed(line("7", json_string(floats_base64({0.5f, -1.0f, 0.0f})), "\"de-DE\"")),
       3, {}, 7, std::vector<float>{0.5f, -1.0f, 0.0f}, "de-DE"},
      {"white space and a carriage return around the object",
       fixed(" {\"id\" : 2 ,\t\"samples\":\"\", \"locale\" : null }\r"), 0, {}, 2},
      {"members in another order", fixed(R"({"locale":null,"samples":"","id":3})"), 0, {}, 3},
      {"escaped key names and locale", fixed(R"({"\u0069d":4,"samples":"","locale":"fr\u002dCA"})"),
       0, {}, 4, std::nullopt, "fr-CA"},
      {"escaped solidus in base64", [] {
         // 0x3FFFFFFF encodes as "////Pw=="; JSON lets a writer escape each "/".
         std::string escaped;
         // Puts a backslash before each slash, so "////Pw==" becomes "\/\/\/\/Pw==". The decoder
         // has to undo the JSON escapes before it reads the base64.
         for (char c : floats_base64({kAllOnesMantissa})) {
           if (c == '/') escaped += "\\";
           escaped.push_back(c);
         }
         return line("5", json_string(escaped), "null");
       }, 0, {}, 5, std::vector<float>{kAllOnesMantissa}},

      // The order of the checks decides the error.
      {"wrong keys before a stale id", fixed(R"({"id":3,"samples":"","locale":null,"x":1})"), 5,
       invalidRequest, 3},
      {"stale id before a long locale", fixed(line("4", "\"\"", json_string(std::string(129, 'a')))), 5,
       invalidID, 4},
      {"stale id before bad samples", fixed(line("4", "\"!!!!\"", "null")), 5, invalidID, 4},
      {"long locale before too much audio",
       [] { return request_with_text(76'800'001, 'A', json_string(std::string(129, 'a'))); },
       0, invalidRequest, 1},

      // Keys and types.
      {"no locale key", fixed(R"({"id":1,"samples":""})"), 0, invalidRequest, 1},
      {"a fourth key", fixed(R"({"id":1,"samples":"","locale":null,"extra":[{"a":[]}]})"), 0,
       invalidRequest, 1},
      {"no id", fixed(R"({"samples":"","locale":null})"), 0, invalidRequest, 0},
      {"id twice", fixed(R"({"id":7,"id":8,"samples":"","locale":null})"), 0, invalidRequest, 0},
      {"samples twice", fixed(R"({"id":7,"samples":"","samples":"","locale":null})"), 0,
       invalidRequest, 7},
      {"string id", fixed(line("\"1\"", "\"\"", "null")), 0, invalidRequest, 0},
      {"fraction id", fixed(line("1.0", "\"\"", "null")), 0, invalidRequest, 0},
      {"exponent id", fixed(line("1e0", "\"\"", "null")), 0, invalidRequest, 0},
      {"null id", fixed(line("null", "\"\"", "null")), 0, invalidRequest, 0},
      {"samples as an array", fixed(line("1", "[]", "null")), 0, invalidRequest, 1},
      {"locale as a number", fixed(line("1", "\"\"", "5")), 0, invalidRequest, 1},

      // Ids.
      {"id 0", fixed(line("0", "\"\"", "null")), 0, invalidID, 0},
      {"id -1", fixed(line("-1", "\"\"", "null")), 0, invalidID, 0},
      {"id 2^53-1", fixed(line("9007199254740991", "\"\"", "null")), 0, {}, 9007199254740991},
      {"id 2^53", fixed(line("9007199254740992", "\"\"", "null")), 0, invalidID, 9007199254740992},
      {"id 2^63-1", fixed(line("9223372036854775807", "\"\"", "null")), 0, invalidID,
       9223372036854775807},
      {"id 2^63", fixed(line("9223372036854775808", "\"\"", "null")), 0, invalidRequest, 0},
      {"id equal to the last accepted", fixed(line("5", "\"\"", "null")), 5, invalidID, 5},
      {"id below the last accepted", fixed(line("4", "\"\"", "null")), 5, invalidID, 4},
      {"id above the last accepted", fixed(line("6", "\"\"", "null")), 5, {}, 6},

      // Locales.
      {"empty locale", fixed(line("1", "\"\"", "\"\"")), 0, invalidRequest, 1},
      {"locale of 128 bytes", fixed(line("1", "\"\"", json_string(kLocale128))), 0, {}, 1, std::nullopt,
       kLocale128},
      {"locale of 129 bytes", fixed(line("1", "\"\"", json_string(std::string(129, 'a')))), 0,
       invalidRequest, 1},
      {"locale of 64 two-byte characters", [] {
         // The limit counts bytes, not characters: 64 times 2 is exactly 128, which still decodes.
         std::string s;
         for (int i = 0; i < 64; ++i) s += "\xc3\xa9";
         return line("1", "\"\"", json_string(s));
       }, 0, {}, 1},
      {"locale of 65 escaped two-byte characters", [] {
         // The doubled backslash leaves the escape for the JSON parser. Decoded, the locale is 65
         // times 2 = 130 bytes, over the limit of 128.
         std::string s;
         for (int i = 0; i < 65; ++i) s += "\\u00e9";
         return line("1", "\"\"", json_string(s));
       }, 0, invalidRequest, 1},

      // Samples.
      {"base64 of 6 bytes", fixed(line("1", "\"AAAAAAAA\"", "null")), 0, invalidSamples, 1},
      {"not base64", fixed(line("1", "\"AA*A\"", "null")), 0, invalidSamples, 1},
      {"unpadded base64", fixed(line("1", "\"AAAAAA\"", "null")), 0, invalidSamples, 1},
      {"base64 with a line break", fixed(line("1", "\"AAAA\\nAAAA\"", "null")), 0, invalidSamples, 1},
      {"NaN", fixed(line("1", json_string(floats_base64({0.0f, kNaN})), "null")), 0, invalidSamples, 1},
      {"infinity", fixed(line("1", json_string(floats_base64({kInf})), "null")), 0, invalidSamples, 1},
      {"minus infinity", fixed(line("1", json_string(floats_base64({-kInf, 1.0f})), "null")), 0,
       invalidSamples, 1},
      {"largest finite and subnormal values",
       fixed(line("1", json_string(floats_base64({std::numeric_limits<float>::max(), 1e-45f})), "null")),
       0, {}, 1, std::vector<float>{std::numeric_limits<float>::max(), 1e-45f}},
      {"14,400,000 samples", [] { return request_of(14'400'000); }, 0, {}, 1, std::nullopt,
       std::nullopt, 14'400'000},
      {"14,400,001 samples", [] { return request_of(14'400'001); }, 0, audioTooLarge, 1},
      {"76,800,001 bytes of non-base64",
       [] { return request_with_text(76'800'001, '*'); }, 0, audioTooLarge, 1},

      // Lines.
      {"line of the largest length", [] {
         // Trailing spaces are JSON white space, so padding brings the line to the exact limit
         // without changing the request.
         std::string text = line("1", "\"\"", "null");
         text.resize(WorkerRequest::maximumLineBytes, ' ');
         return text;
       }, 0, {}, 1},
      {"line one byte longer", [] {
         // One more space is enough for audioTooLarge, although the samples are empty. The id is
         // still read from the over-long line, so the response id is 1 and not 0.
         std::string text = line("1", "\"\"", "null");
         text.resize(WorkerRequest::maximumLineBytes + 1, ' ');
         return text;
       }, 0, audioTooLarge, 1},
      {"not JSON", fixed("hello"), 0, invalidRequest, 0},
      {"empty line", fixed(""), 0, invalidRequest, 0},
      {"JSON array", fixed("[1,2]"), 0, invalidRequest, 0},
      {"truncated object", fixed(R"({"id":7,"samples":"")"), 0, invalidRequest, 0},
      {"text after the object", fixed(line("7", "\"\"", "null") + " x"), 0, invalidRequest, 0},
      {"two objects", fixed(line("7", "\"\"", "null") + line("8", "\"\"", "null")), 0,
       invalidRequest, 0},
      {"trailing comma", fixed(R"({"id":7,"samples":"","locale":null,})"), 0, invalidRequest, 0},
      {"invalid UTF-8 in a string", fixed(line("7", "\"\"", "\"\xc3(\"")), 0, invalidRequest, 0},
      {"lone surrogate escape", fixed(line("7", "\"\"", R"("\ud800")")), 0, invalidRequest, 0},
      {"surrogate pair escape", fixed(line("7", "\"\"", R"("\ud83d\ude00")")), 0, {}, 7,
       std::nullopt, "\xf0\x9f\x98\x80"},
      {"control byte in a string", fixed(line("7", "\"\"", "\"a\tb\"")), 0, invalidRequest, 0},
      {"leading zero", fixed(line("07", "\"\"", "null")), 0, invalidRequest, 0},
      {"100,000 nested arrays in a member",
       [] { return R"({"id":9,"samples":"","locale":null,"x":)" + std::string(100'000, '[') +
                   std::string(100'000, ']') + "}"; },
       0, invalidRequest, 0},
      {"nesting within the depth limit",
       [] { return R"({"id":9,"samples":"","locale":null,"x":)" + std::string(1000, '[') +
                   std::string(1000, ']') + "}"; },
       0, invalidRequest, 9},
  };

  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.make_line();
    // Has to run before decode, which is given the text by move; afterwards the string's content
    // can't be relied on.
    EXPECT_EQ(WorkerRequest::responseID(text), c.response_id);
    // decodeLine answers what responseID and decode answer; large lines are decoded only once
    // (a copy of 77 MB is slow in a sanitised build).
    std::optional<DecodedLine> both;
    // Also has to come before the move. For large lines both stays empty, and the comparison below
    // is skipped.
    if (text.size() < 1'000'000) both = WorkerRequest::decodeLine(text, c.after);
    auto decoded = WorkerRequest::decode(std::move(text), c.after);
    if (both) {
      EXPECT_EQ(both->responseID, c.response_id);
      EXPECT_EQ(static_cast<bool>(both->request), static_cast<bool>(decoded));
      // A request may be compared only when both calls succeeded, and an error only when both
      // failed. A mismatch between them has already been reported by the line above.
      if (both->request && decoded) {
        EXPECT_TRUE(*both->request == *decoded);
      }
      if (!both->request && !decoded) {
        EXPECT_EQ(both->request.error(), decoded.error());
      }
    }
    if (c.error) {
      // ASSERT leaves the whole test here, so error() is not asked of a result that decoded; the
      // rows after a failing one then do not run.
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->id, c.response_id);
    // A row without a locale does not check it, so a null locale in the request is not compared
    // here.
    if (c.locale) {
      EXPECT_EQ(decoded->locale, c.locale);
    }
    if (c.samples) {
      ASSERT_EQ(decoded->samples.size(), c.samples->size());
      for (std::size_t i = 0; i < c.samples->size(); ++i) {
        // Exact comparison is right, because base64 carries the bytes of each float without
        // rounding.
        EXPECT_EQ(decoded->samples[i], (*c.samples)[i]) << i;
      }
    }
    if (c.sample_count) {
      ASSERT_EQ(decoded->samples.size(), *c.sample_count);
      // Repeats the formula of request_of for the last index, 14,399,999, which shows that the far
      // end of the buffer was decoded and not just sized.
      EXPECT_EQ(decoded->samples[*c.sample_count - 1],
                static_cast<float>(*c.sample_count - 1) * 1e-6f);
    }
  }
}

// Whole strings are compared, so member order and spacing are fixed too. The peak memory member
// appears only after measuringPeakRSS, while an empty text and an elapsed time of 0 are still
// written.
TEST(WorkerResponse, EncodesEachKindWithOnlyItsMembers) {
  EXPECT_EQ(
      *WorkerResponse::ready().measuringPeakRSS(1024).encoded(),
      R"({"id":0,"ok":true,"modelRevision":"73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64","peakRssBytes":1024})");
  EXPECT_EQ(
      *WorkerResponse::success(12, "say \"hi\"\n", "en", 0).measuringPeakRSS(5).encoded(),
      R"({"id":12,"ok":true,"text":"say \"hi\"\n","language":"en","elapsedMs":0,"modelRevision":"73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64","peakRssBytes":5})");
  EXPECT_EQ(
      *WorkerResponse::success(1, "", "und", 250).encoded(),
      R"({"id":1,"ok":true,"text":"","language":"und","elapsedMs":250,"modelRevision":"73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64"})");
  // A failure echoes an id that is itself out of range: 2^53 is refused as a request id, yet must
  // come back unchanged so that the sender can match the answer.
  EXPECT_EQ(*WorkerResponse::failure(9007199254740992, invalidID).measuringPeakRSS(7).encoded(),
            R"({"id":9007199254740992,"ok":false,"error":"invalid_id","peakRssBytes":7})");
  // 40 hexadecimal digits, a semicolon and the 10 characters of "mlx-q8-g64" make 51.
  EXPECT_EQ(modelRevision.size(), 51u);
}

TEST(WorkerResponse, RefusesToEncodeTextThatIsNotUtf8) {
  // The byte c3 opens a two-byte sequence that never finishes, and ff can't occur in UTF-8 at all.
  // The second line puts the bad byte in the language, so both strings must be checked; the third
  // completes the sequence and encodes.
  EXPECT_FALSE(WorkerResponse::success(1, "caf\xc3", "fr", 3).encoded());
  EXPECT_FALSE(WorkerResponse::success(1, "ok", "\xff", 3).encoded());
  EXPECT_TRUE(WorkerResponse::success(1, "caf\xc3\xa9", "fr", 3).encoded());
}

TEST(WorkerError, WireStringsRoundTrip) {
  const std::pair<WorkerError, const char*> cases[] = {
      {invalidRequest, "invalid_request"},    {invalidID, "invalid_id"},
      {invalidSamples, "invalid_samples"},    {audioTooLarge, "audio_too_large"},
      {modelLoadFailed, "model_load_failed"}, {inferenceFailed, "inference_failed"},
  };
  // Each pair is checked in both directions, so a string changed on one side only is caught.
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(wire_string(error), text);
    EXPECT_EQ(worker_error_from_wire(text), error);
  }
  // Unknown strings give no value instead of a default error, and matching is case-sensitive.
  EXPECT_EQ(worker_error_from_wire("busy"), std::nullopt);
  EXPECT_EQ(worker_error_from_wire("Invalid_Request"), std::nullopt);
}

}  // namespace
}  // namespace corvane::worker
