// The speech worker's line protocol: one JSON object per line in each direction.
//
// The application writes `WorkerRequest` lines ({"id", "samples", "locale"}) to the worker's
// standard input; the worker answers each with one `WorkerResponse` line (ready, success or
// failure) on its standard output. This module decodes and validates request lines in the one
// order that decides which `WorkerError` a bad line gets, recovers the id that an error reply
// carries, and encodes replies. Pure functions; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "UltraProtocol/SampleBuffer.hpp"
#include "base/expected.hpp"
#include "base/json_writer.hpp"

namespace corvane::worker {

enum class WorkerError {
  invalidRequest,
  invalidID,
  invalidSamples,
  audioTooLarge,
  modelLoadFailed,
  inferenceFailed,
};

// The wire form of an error ("invalid_request", ...) and back; other strings have no case.
std::string_view wire_string(WorkerError error);
std::optional<WorkerError> worker_error_from_wire(std::string_view text);

// The model revision tag of every ready and success reply; the application refuses any other.
inline constexpr std::string_view modelRevision =
    "73175eb7aeb0d82f1e2a6b53b3aabc10a90bcd0b;mlx-q8-g64";

struct DecodedLine;

struct WorkerRequest {
  // 900 seconds at 16 kHz.
  static constexpr std::size_t maximumSamples = 14'400'000;
  // The base64 text of maximumSamples samples.
  static constexpr std::size_t maximumSamplesTextBytes = 76'800'000;
  // That text plus 4,096 bytes for the rest of the line; the line feed is not counted.
  static constexpr std::size_t maximumLineBytes = 76'804'096;
  // 2^53 - 1: ids stay exact in every JSON reader.
  static constexpr std::int64_t maximumID = 9'007'199'254'740'991;
  static constexpr std::size_t maximumLocaleBytes = 128;

  std::int64_t id = 0;
  SampleBuffer samples;  // mono 16 kHz, every value finite
  std::optional<std::string> locale;

  // Decodes one line (without its line feed). `after` is the id of the last accepted request
  // (0 before the first); the id is not recorded here. The line is taken by value because its
  // storage becomes the samples' storage.
  static expected<WorkerRequest, WorkerError> decode(std::string line, std::int64_t after);
  // The id for an error reply to this line: its "id" when that is an integer above 0, else 0.
  static std::int64_t responseID(std::string_view line);
  // decode and responseID from a single reading of the line: what the worker's loop uses.
  static DecodedLine decodeLine(std::string line, std::int64_t after);

  friend bool operator==(const WorkerRequest&, const WorkerRequest&) = default;
};

// A line decoded together with the id that an error reply for it carries (one reading of the
// line gives both).
struct DecodedLine {
  std::int64_t responseID = 0;
  expected<WorkerRequest, WorkerError> request;
};

struct WorkerResponse {
  std::int64_t id = 0;
  bool ok = false;
  std::optional<std::string> text;
  std::optional<std::string> language;
  std::optional<std::int64_t> elapsedMs;
  std::optional<std::string> modelRevision;
  std::optional<WorkerError> error;
  std::optional<std::int64_t> peakRssBytes;

  static WorkerResponse ready();
  static WorkerResponse success(std::int64_t id, std::string text, std::string language,
                                std::int64_t elapsedMs);
  static WorkerResponse failure(std::int64_t id, WorkerError error);

  // A copy with "peakRssBytes" set; the reply writer stamps every reply just before encoding.
  WorkerResponse measuringPeakRSS(std::int64_t bytes) const;
  // The compact JSON text (no line feed), members in declaration order, absent ones left out.
  // Fails when a text member is not UTF-8, which no JSON line may carry.
  expected<std::string, std::string> encoded() const;

  friend bool operator==(const WorkerResponse&, const WorkerResponse&) = default;
};

void write_value(json::Writer& w, const WorkerResponse& response);

}  // namespace corvane::worker
