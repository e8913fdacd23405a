// The flat C functions of the meeting audio session over the installed platform's meeting
// capture.
#include <memory>
#include <optional>
#include <string>

#include "meeting_audio/session.hpp"
#include "platform/platform.hpp"
#include "unicode/utf8.hpp"
#include "zarqo/notetaker_audio.h"

struct zarqo_notetaker_audio {
  std::shared_ptr<corvane::meeting_audio::NotetakerAudioSession> session;
};

extern "C" {

zarqo_notetaker_audio* zarqo_notetaker_audio_create(void* context,
                                                    zarqo_notetaker_audio_samples_fn samples,
                                                    zarqo_notetaker_audio_failure_fn failure) {
  auto session = corvane::meeting_audio::NotetakerAudioSession::create(
      corvane::platform::installed_platform().meeting_audio, context, samples, failure);
  if (!session) return nullptr;
  return new zarqo_notetaker_audio{std::move(session)};
}

int32_t zarqo_notetaker_audio_start(zarqo_notetaker_audio* handle, const char* microphone) {
  if (!handle) return ZARQO_MEETING_AUDIO_FAILED;
  std::optional<std::string> id;
  if (microphone) id = corvane::unicode::to_valid_utf8(microphone);
  return handle->session->start(id);
}

int32_t zarqo_notetaker_audio_stop(zarqo_notetaker_audio* handle) {
  if (!handle) return ZARQO_MEETING_AUDIO_FAILED;
  return handle->session->stop();
}

void zarqo_notetaker_audio_reject_chunk(zarqo_notetaker_audio* handle) {
  if (handle) handle->session->abort(ZARQO_MEETING_AUDIO_FAILED, "chunk_listener_rejected");
}

bool zarqo_notetaker_audio_is_live(zarqo_notetaker_audio* handle) {
  return handle && handle->session->is_live();
}

void zarqo_notetaker_audio_destroy(zarqo_notetaker_audio* handle) {
  // From inside a callback the session would wait for itself: the handle stays as it is.
  if (!handle || handle->session->on_own_queue()) return;
  (void)handle->session->stop();
  // A session that still holds platform resources may still call back: it stays allocated.
  if (handle->session->is_live()) return;
  delete handle;
}

}  // extern "C"
