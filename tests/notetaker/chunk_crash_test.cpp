// A process that writes a meeting chunk is killed with SIGKILL after each of its write steps
// (sidecar, WAV, row); the next recovery, run twice, keeps every committed segment and leaves
// the chunk either pending with both files or gone, never a lone sidecar. A program of its own,
// so that the fork happens while this is the only thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "../support/temp_dir.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/recovery.hpp"
#include "notetaker/store.hpp"
#include "store/database.hpp"

namespace corvane::notetaker {
namespace {

TEST(ChunkCrash, KilledAtEachWriteStepRecoveryLosesNoCommittedSegment) {
  corvane::testing::TempDir tmp;
  const auto data = tmp / "data";
  const auto dir = data / "notetaker-audio";
  std::string note_id;
  {
    auto repo = store::open_application_database(data);
    ASSERT_TRUE(repo) << repo.error();
    note_id = create_note(*repo)->id;
    const PendingNotetakerChunk first{"c-done",     note_id, NotetakerSource::microphone, 0, 1000,
                                      "c-done.wav", "en-US"};
    ASSERT_TRUE(register_chunk(*repo, first));
    ASSERT_TRUE(commit_chunk(*repo, "c-done", "kept text"));
  }
  enum Step { before_sidecar, after_sidecar, after_wav, after_row };
  for (int step = before_sidecar; step <= after_row; ++step) {
    SCOPED_TRACE(step);
    const std::string id = "c-" + std::to_string(step);
    const PendingNotetakerChunk chunk{id,
                                      note_id,
                                      NotetakerSource::microphone,
                                      1000 + 1000 * static_cast<std::uint64_t>(step),
                                      2000 + 1000 * static_cast<std::uint64_t>(step),
                                      id + ".wav",
                                      "en-US"};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only this thread exists here: open a connection of its own, write, die.
      auto repo = store::Repository::open(data / store::kDatabaseFileName, data);
      if (!repo) ::_exit(3);
      if (step == before_sidecar) ::raise(SIGKILL);
      if (!write_chunk_sidecar(dir, chunk, *chunk_sidecar_path(dir, chunk.path))) ::_exit(4);
      if (step == after_sidecar) ::raise(SIGKILL);
      if (!write_chunk_wav(dir / chunk.path, std::vector<float>(1600, 0.5f))) ::_exit(5);
      if (step == after_wav) ::raise(SIGKILL);
      if (!register_chunk(*repo, chunk)) ::_exit(6);
      ::raise(SIGKILL);
      ::_exit(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "exit " << status;

    auto repo = store::open_application_database(data);
    ASSERT_TRUE(repo);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_TRUE(recover_chunk_files(dir, *repo, std::nullopt)) << "pass " << pass;
      NotetakerNote stored = *load_note(*repo, note_id);
      ASSERT_GE(stored.segments.size(), 1u);
      EXPECT_EQ(stored.segments[0].text, "kept text");
      auto pending = list_pending_chunks(*repo, note_id);
      const bool has_row =
          std::any_of(pending->begin(), pending->end(), [&](const auto& p) { return p.id == id; });
      const bool has_files = std::filesystem::exists(dir / chunk.path) &&
                             std::filesystem::exists(dir / (id + ".json"));
      EXPECT_EQ(has_row, step >= after_wav);
      EXPECT_EQ(has_files, step >= after_wav);
      EXPECT_FALSE(std::filesystem::exists(dir / (id + ".json")) && !has_files)
          << "a lone sidecar was left";
    }
  }
}

}  // namespace
}  // namespace corvane::notetaker
