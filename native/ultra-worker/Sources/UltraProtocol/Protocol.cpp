/*
 * Turns a request line into a checked request or an error, and builds the replies. scan_request
 * reads the line and leaves byte offsets; response_id takes the reply's id from them before
 * decode_scanned consumes the line. The checks go from syntax to members, id, locale and finally
 * samples, and the first that fails names the error. On the reply side, the factory functions set
 * the optional members that apply, and write_value leaves out the unset ones.
 */
#include "UltraProtocol/Protocol.hpp"

#include <array>
#include <utility>

#include "UltraProtocol/RequestScanner.hpp"
#include "base/base64.hpp"
#include "unicode/utf8.hpp"

namespace corvane::worker {
namespace {

// Indexed by the numeric value of WorkerError, so the order must follow the enum: invalidSamples
// is 2 and gives "invalid_samples".
constexpr std::array<std::string_view, 6> kWireStrings = {
    "invalid_request", "invalid_id",        "invalid_samples",
    "audio_too_large", "model_load_failed", "inference_failed",
};

std::int64_t response_id(std::string_view line, const ScannedRequest& scan) {
  // A repeated "id" names no single request, so its reply carries 0.
  if (!scan.valid || !scan.object || scan.repeated_id) return 0;
  // An id that decoding refuses as too large or already used is still echoed, provided it fits a
  // signed 64-bit integer and is above 0.
  std::optional<std::int64_t> id = scanned_int64(line, scan.id);
  return id && *id > 0 ? *id : 0;
}

// An infinity or a NaN has every exponent bit set.
bool all_finite(const SampleBuffer& samples) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The mask drops the sign bit, so negative infinity (0xFF800000) is caught like positive
    // infinity (0x7F800000), while 1.0 (0x3F800000) passes.
    if ((samples.bits(i) & 0x7F800000u) == 0x7F800000u) return false;
  }
  return true;
}

// The checks after the line's length, in the order that decides which error a line gets.
expected<WorkerRequest, WorkerError> decode_scanned(std::string line, const ScannedRequest& scan,
                                                    std::int64_t after) {
  using enum WorkerError;
  if (!scan.valid || !scan.object) return unexpected(invalidRequest);
  if (scan.unexpected_members || scan.id.kind == JsonKind::absent ||
      scan.samples.kind == JsonKind::absent || scan.locale.kind == JsonKind::absent) {
    return unexpected(invalidRequest);
  }
  std::optional<std::int64_t> id = scanned_int64(line, scan.id);
  // An id written as 1.0, or one beyond 64 bits, gives no integer here and makes the request
  // invalid rather than the id.
  if (!id || scan.samples.kind != JsonKind::string ||
      (scan.locale.kind != JsonKind::string && scan.locale.kind != JsonKind::null)) {
    return unexpected(invalidRequest);
  }
  // Ids must rise but may skip: with `after` at 5, 5 is refused and 9 is accepted.
  if (!(after < *id && *id <= WorkerRequest::maximumID)) return unexpected(invalidID);

  // The locale is copied out before the samples are decoded, because decoding overwrites the front
  // of the line, where the locale may lie.
  std::optional<std::string> locale;
  if (scan.locale.kind == JsonKind::string) {
    const std::size_t bytes = scan.locale.value_bytes;
    // The count is the length after unescaping, so the string below fits exactly. An empty locale
    // is refused, while null leaves it unset.
    if (bytes == 0 || bytes > WorkerRequest::maximumLocaleBytes) return unexpected(invalidRequest);
    std::string value(bytes, '\0');
    const char* raw = line.data() + scan.locale.begin;
    unescape_json_string(raw, line.data() + scan.locale.end, value.data());
    locale = std::move(value);
  }

  // 14,400,000 samples of 4 bytes are 57,600,000 bytes, which base64 spells in 76,800,000
  // characters. Longer text is refused before any decoding work.
  if (scan.samples.value_bytes > WorkerRequest::maximumSamplesTextBytes) {
    return unexpected(audioTooLarge);
  }
  // The samples text is made plain where it lies and decoded to the front of the line's own
  // storage, which then holds the samples.
  char* const storage = line.data();
  char* const text = storage + scan.samples.begin;
  std::size_t text_bytes = scan.samples.end - scan.samples.begin;
  if (scan.samples.escaped) {
    text_bytes =
        static_cast<std::size_t>(unescape_json_string(text, text + text_bytes, text) - text);
  }
  // Output and source share one buffer: the output starts before the text and base64 yields 3
  // bytes for 4 characters, so writing stays behind reading.
  std::optional<std::size_t> bytes = base64::decode(std::string_view(text, text_bytes), storage);
  // A sample takes 4 bytes, so a decoded length of 10 is refused rather than cut to 2 samples.
  if (!bytes || *bytes % 4 != 0) return unexpected(invalidSamples);
  if (*bytes / 4 > WorkerRequest::maximumSamples) return unexpected(audioTooLarge);
  line.resize(*bytes);
  SampleBuffer samples(std::move(line));
  if (!all_finite(samples)) return unexpected(invalidSamples);
  return WorkerRequest{*id, std::move(samples), std::move(locale)};
}

}  // namespace

std::string_view wire_string(WorkerError error) {
  return kWireStrings[static_cast<std::size_t>(error)];
}

std::optional<WorkerError> worker_error_from_wire(std::string_view text) {
  for (std::size_t i = 0; i < kWireStrings.size(); ++i) {
    if (kWireStrings[i] == text) return static_cast<WorkerError>(i);
  }
  return std::nullopt;
}

expected<WorkerRequest, WorkerError> WorkerRequest::decode(std::string line, std::int64_t after) {
  // The length is tested first, so an over-long line is refused without being scanned.
  if (line.size() > maximumLineBytes) return unexpected(WorkerError::audioTooLarge);
  const ScannedRequest scan = scan_request(line);
  return decode_scanned(std::move(line), scan, after);
}

std::int64_t WorkerRequest::responseID(std::string_view line) {
  return response_id(line, scan_request(line));
}

DecodedLine WorkerRequest::decodeLine(std::string line, std::int64_t after) {
  // The scan comes before the length test here, because the error reply to an over-long line still
  // needs its id.
  const ScannedRequest scan = scan_request(line);
  const std::int64_t id = response_id(line, scan);
  if (line.size() > maximumLineBytes) return {id, unexpected(WorkerError::audioTooLarge)};
  // The scan holds offsets rather than pointers, so it still fits the text after the line has been
  // moved.
  return {id, decode_scanned(std::move(line), scan, after)};
}

WorkerResponse WorkerResponse::ready() {
  WorkerResponse r;
  r.ok = true;
  r.modelRevision = std::string(worker::modelRevision);
  return r;
}

WorkerResponse WorkerResponse::success(std::int64_t id, std::string text, std::string language,
                                       std::int64_t elapsedMs) {
  WorkerResponse r;
  r.id = id;
  r.ok = true;
  r.text = std::move(text);
  r.language = std::move(language);
  r.elapsedMs = elapsedMs;
  r.modelRevision = std::string(worker::modelRevision);
  return r;
}

// `ok` keeps its default of false, and no model revision is set.
WorkerResponse WorkerResponse::failure(std::int64_t id, WorkerError error) {
  WorkerResponse r;
  r.id = id;
  r.error = error;
  return r;
}

WorkerResponse WorkerResponse::measuringPeakRSS(std::int64_t bytes) const {
  WorkerResponse r = *this;
  r.peakRssBytes = bytes;
  return r;
}

expected<std::string, std::string> WorkerResponse::encoded() const {
  // The error member needs no test, since its wire form comes from the fixed ASCII table.
  for (const auto* member : {&text, &language, &modelRevision}) {
    if (*member && !unicode::is_valid_utf8(**member)) {
      return unexpected(std::string("a reply text is not valid UTF-8"));
    }
  }
  return json::to_text(*this);
}

void write_value(json::Writer& w, const WorkerResponse& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("ok", r.ok);
  if (r.text) w.field("text", *r.text);
  if (r.language) w.field("language", *r.language);
  if (r.elapsedMs) w.field("elapsedMs", *r.elapsedMs);
  if (r.modelRevision) w.field("modelRevision", *r.modelRevision);
  if (r.error) w.field("error", wire_string(*r.error));
  if (r.peakRssBytes) w.field("peakRssBytes", *r.peakRssBytes);
  w.end_object();
}

}  // namespace corvane::worker
