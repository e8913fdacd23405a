// What the application knows of a speech engine, and the records engines answer with.
//
// The speech model registry holds its engines only through `SpeechEngine`. An engine is shared by
// the command threads, the dictation pipeline and the start-up task, which may call it at the
// same time: every implementation protects its own state and serialises its own work.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "base/record_description.hpp"
#include "error.hpp"

namespace corvane::json {
class Writer;
}

namespace corvane::transcription {

// The fixed description of an engine's model.
struct SpeechModelDescriptor {
  std::string id;  // unique within the registry
  std::string name;
  std::string family;
  std::optional<std::uint64_t> size_bytes;  // download size
  std::string language_coverage;
  bool operator==(const SpeechModelDescriptor&) const = default;
};
inline auto describe_record(records::Type<SpeechModelDescriptor>) {
  using R = SpeechModelDescriptor;
  return records::record<R>(
      "SpeechModelDescriptor", records::member("id", &R::id), records::member("name", &R::name),
      records::member("family", &R::family), records::member("size_bytes", &R::size_bytes),
      records::member("language_coverage", &R::language_coverage));
}

// One successful transcription. It carries no timing: the pipeline measures the call itself.
struct TranscriptionResult {
  std::string text;  // trimmed; may be empty
  std::string model_id;
  std::string model_revision;
  std::optional<std::string> language;  // trimmed; present whenever the text is not empty
  bool operator==(const TranscriptionResult&) const = default;
};

// A transcription, nothing when the engine heard no speech (the pipeline then ends the job as
// cancelled), or the error.
using TranscribeResult = expected<std::optional<TranscriptionResult>, ErrorCode>;

// A locale code such as "en-US"; none stands for automatic.
using Locale = std::optional<std::string>;

class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;

  // The engine's fixed description; asked once, at registration.
  virtual SpeechModelDescriptor descriptor() = 0;
  // Aborts whatever the engine is doing (a transcription, a start, a model download); returns
  // at once.
  virtual void cancel() = 0;
  // The model is present and verified, so the engine can be used without a download. Never
  // waits for a running preparation.
  virtual bool is_installed() = 0;
  virtual bool supports_locale(const Locale& locale) = 0;
  // Makes the engine ready for this language; may download and verify the model and start
  // processes, and may take minutes. Errors: model_download, model_integrity, model_load,
  // disk_full, inference_failed, busy.
  virtual expected<void, ErrorCode> prepare(const Locale& locale) = 0;
  // Transcribes one recording of 16 kHz mono samples. Errors: inference_failed, busy, and the
  // errors of a preparation when the engine has to start first.
  virtual TranscribeResult transcribe(std::span<const float> samples, const Locale& locale) = 0;
};

}  // namespace corvane::transcription
