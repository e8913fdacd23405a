// The running application's four windows with a note-taker on scripted services (a capture that
// records, a transcriber that can be held, the uptime clock as a VirtualClock) over a migrated
// database, and the command handler installed, so that pages call the note-taker's commands as
// they do in the application.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../bindings/bindings_world.hpp"  // comparing and printing answers
#include "../lib/lib_world.hpp"
#include "../notetaker/notetaker_world.hpp"
#include "../support/temp_dir.hpp"
#include "lib/command_table.hpp"
#include "notetaker/recording.hpp"
#include "settings/store.hpp"
#include "store/database.hpp"

namespace corvane::windows::testing {

using platform::sim::SimAnswer;

class NotetakerApp : public lib::testing::LibWorld {
 protected:
  void SetUp() override {
    auto opened = store::open_application_database(temp.path() / "data");
    ASSERT_TRUE(opened) << opened.error();
    repository = std::make_shared<store::Repository>(std::move(*opened));
    services.manage(repository);
    settings::AppSettings settings;
    settings.language = settings::LanguageChoice::specific("en-US");
    ASSERT_TRUE(settings::save_app_settings(*repository, settings));
    coordinator = notetaker::start_coordinator(
        *repository, temp.path() / "data" / "notetaker-audio", *repository, microphone,
        notetaker::NotetakerServices{published_events ? published_events : events_, capture, speech,
                                     clock});
    services.manage(coordinator);
    add_window_states();
    shell.set_command_handler(bindings::command_handler(app));
    start_app_windows();
  }
  void TearDown() override {
    // Nothing stays held for the threads' ends.
    speech->transcribe_gate.open();
  }

  // A page's call, answered within 30 s (an asynchronous command answers from the runtime).
  SimAnswer call(std::string_view window, std::string_view command, std::string_view args = "{}") {
    auto answer = shell.invoke_as(window, command, args)->wait(std::chrono::seconds(30));
    EXPECT_TRUE(answer) << command << " from " << window << ": no answer";
    return answer.value_or(SimAnswer{});
  }
  static SimAnswer ok(std::string json) { return {true, std::move(json)}; }
  static SimAnswer error(std::string json) { return {false, std::move(json)}; }

  // A new note, recording.
  std::string record() {
    auto note = notetaker::create_note(*repository);
    EXPECT_TRUE(note);
    auto started = notetaker::start_capture(coordinator, note->id);
    EXPECT_TRUE(started && started->phase == notetaker::NotetakerPhase::recording);
    return note->id;
  }
  // One chunk of the running capture reaches the commit thread, whose transcription is held:
  // the note-taker cannot come to rest until the gate opens.
  void hold_a_chunk_in_transcription() {
    speech->hold_transcribe = true;
    notetaker::NativeChunk chunk;
    chunk.end_ms = 1000;
    chunk.samples.assign(16000, 0.1f);
    ASSERT_TRUE(capture->samples()->forward_samples(std::move(chunk)));
    speech->transcribe_gate.wait_entered();
  }
  notetaker::NotetakerPhase phase() { return notetaker::snapshot(*coordinator).phase; }

  corvane::testing::TempDir temp;
  std::shared_ptr<store::Repository> repository;
  std::shared_ptr<notetaker::testing::RecordedEvents> events_ =
      std::make_shared<notetaker::testing::RecordedEvents>();
  // What the coordinator publishes through, when a test sets it before SetUp; else `events_`.
  std::shared_ptr<notetaker::NotetakerEvents> published_events;
  std::shared_ptr<notetaker::testing::ScriptedCapture> capture =
      std::make_shared<notetaker::testing::ScriptedCapture>();
  std::shared_ptr<notetaker::testing::ScriptedSpeech> speech =
      std::make_shared<notetaker::testing::ScriptedSpeech>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<std::atomic<bool>> microphone = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<notetaker::NotetakerCoordinator> coordinator;
};

}  // namespace corvane::windows::testing
