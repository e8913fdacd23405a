// Chunk recovery: one fixture per state a chunk's files can be left in, each pass run twice
// with the same outcome; a torn chunk set aside while the pass goes on; the note filter; and the
// start-up search for a note with leftover chunks.
#include "notetaker/recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>

#include "../support/app_database.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"

namespace corvane::notetaker {
namespace {

class RecoveryTest : public corvane::testing::AppDatabase {
 public:  // the table's arrangements reach the helpers
  using AppDatabase::exec;
  using AppDatabase::repo;
  void SetUp() override {
    AppDatabase::SetUp();
    note_id = create_note(repo())->id;
    std::filesystem::create_directories(dir);
  }
  PendingNotetakerChunk chunk(const std::string& id, const std::string& note = "") {
    return {
        id,     note.empty() ? note_id : note, NotetakerSource::microphone, 0, 1000, id + ".wav",
        "en-US"};
  }
  void sidecar(const PendingNotetakerChunk& c) {
    ASSERT_TRUE(write_chunk_sidecar(dir, c, *chunk_sidecar_path(dir, c.path)));
  }
  void wav(const PendingNotetakerChunk& c, std::size_t samples = 160) {
    ASSERT_TRUE(write_chunk_wav(dir / c.path, std::vector<float>(samples, 0.25f)));
  }
  void torn_wav(const PendingNotetakerChunk& c) {
    std::ofstream out(dir / c.path, std::ios::binary);
    out << chunk_wav_header(0) << std::string(100, '\1');
  }
  std::set<std::string> files() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.insert(e.path().filename().string());
    }
    return names;
  }
  std::int64_t rows(const std::string& id) {
    return int_of("SELECT COUNT(*) FROM notetaker_chunks WHERE id='" + id + "'");
  }
  const std::filesystem::path dir = tmp_ / "data" / "notetaker-audio";
  std::string note_id;
};

TEST_F(RecoveryTest, EveryStateOfAChunkTwice) {
  struct Case {
    const char* state;
    std::function<void(RecoveryTest&, const PendingNotetakerChunk&)> arrange;
    bool ok;
    std::set<std::string> files_after;  // "W" the WAV, "S" the sidecar, "T" the temporary file
    bool row_after;
  };
  const Case cases[] = {
      {"sidecar being written",
       [](RecoveryTest& t, const PendingNotetakerChunk&) {
         std::ofstream(t.dir / "0193f0a2-0000-7000-8000-000000000000.tmp") << "{\"id\"";
       },
       true,
       {"T"},
       false},
      {"sidecar written, no WAV",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) { t.sidecar(c); },
       true,
       {},
       false},
      {"WAV partly written",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         t.torn_wav(c);
       },
       false,
       {"W", "S"},
       true},
      {"both complete, no row",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         t.wav(c);
       },
       true,
       {"W", "S"},
       true},
      {"pending",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         t.wav(c);
         ASSERT_TRUE(register_chunk(t.repo(), c));
       },
       true,
       {"W", "S"},
       true},
      {"committed, files left",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         t.wav(c);
         t.exec("INSERT INTO notetaker_committed_chunks VALUES('" + c.id + "','" + c.note_id +
                "')");
       },
       true,
       {},
       false},
      {"done", [](RecoveryTest&, const PendingNotetakerChunk&) {}, true, {}, false},
      {"note deleted",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         t.wav(c);
         t.exec("DELETE FROM notetaker_notes");
       },
       true,
       {},
       false},
      {"WAV without a sidecar",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) { t.wav(c); },
       true,
       {"W"},
       false},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    for (const auto& e : std::filesystem::directory_iterator(dir)) std::filesystem::remove(e);
    exec("DELETE FROM notetaker_chunks; DELETE FROM notetaker_committed_chunks;");
    if (int_of("SELECT COUNT(*) FROM notetaker_notes") == 0) note_id = create_note(repo())->id;
    const PendingNotetakerChunk c =
        chunk("0193f0a2-7b1c-7d3e-8f00-00000000000" + std::to_string(n++));
    k.arrange(*this, c);
    for (int pass = 0; pass < 2; ++pass) {
      auto recovered = recover_chunk_files(dir, repo(), std::nullopt);
      EXPECT_EQ(static_cast<bool>(recovered), k.ok) << "pass " << pass;
      if (!recovered) {
        EXPECT_EQ(recovered.error(), NotetakerError::storage);
      }
      std::set<std::string> expected;
      for (const std::string& f : k.files_after) {
        expected.insert(f == "W"   ? c.path
                        : f == "S" ? c.id + ".json"
                                   : "0193f0a2-0000-7000-8000-000000000000.tmp");
      }
      EXPECT_EQ(files(), expected) << "pass " << pass;
      EXPECT_EQ(rows(c.id), k.row_after ? 1 : 0) << "pass " << pass;
    }
  }
}

TEST_F(RecoveryTest, MissingDirectoryIsFine) {
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(recover_chunk_files(dir, repo(), std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(dir));
}

// A pending row whose WAV never became durable is dropped with its sidecar, not kept pending.
TEST_F(RecoveryTest, RowWhoseWavIsMissingIsDropped) {
  const PendingNotetakerChunk c = chunk("c1");
  sidecar(c);
  ASSERT_TRUE(register_chunk(repo(), c));
  ASSERT_TRUE(recover_chunk_files(dir, repo(), std::nullopt));
  EXPECT_EQ(rows("c1"), 0);
  EXPECT_TRUE(files().empty());
}

// One torn sidecar does not keep the other chunks from being recovered; the pass still says so.
TEST_F(RecoveryTest, TornChunkIsSetAsideAndThePassGoesOn) {
  std::ofstream(dir / "aaaa.json") << "{\"id\":\"aa";
  const PendingNotetakerChunk good = chunk("c1");
  sidecar(good);
  wav(good);
  const PendingNotetakerChunk torn = chunk("c2");
  sidecar(torn);
  torn_wav(torn);
  for (int pass = 0; pass < 2; ++pass) {
    auto recovered = recover_chunk_files(dir, repo(), std::nullopt);
    ASSERT_FALSE(recovered);
    EXPECT_EQ(recovered.error(), NotetakerError::storage);
    EXPECT_EQ(rows("c1"), 1);
    EXPECT_EQ(rows("c2"), 1);
    EXPECT_TRUE(files().count("aaaa.json")) << "nothing is deleted on a guess";
  }
}

TEST_F(RecoveryTest, SidecarMustLeadBackToItself) {
  const PendingNotetakerChunk c = chunk("c1");
  ASSERT_TRUE(write_chunk_sidecar(dir, c, dir / "other.json"));
  wav(c);
  EXPECT_EQ(recover_chunk_files(dir, repo(), std::nullopt).error(), NotetakerError::storage);
  EXPECT_EQ(rows("c1"), 0);
}

TEST_F(RecoveryTest, NoteFilterSkipsOtherNotesWithoutTheDatabase) {
  const std::string other = create_note(repo())->id;
  const PendingNotetakerChunk mine = chunk("c1");
  const PendingNotetakerChunk theirs = chunk("c2", other);
  for (const auto* c : {&mine, &theirs}) {
    sidecar(*c);
    wav(*c);
  }
  ASSERT_TRUE(recover_chunk_files(dir, repo(), note_id));
  EXPECT_EQ(rows("c1"), 1);
  EXPECT_EQ(rows("c2"), 0);
}

TEST_F(RecoveryTest, LeftoverSearchOnlyLooks) {
  EXPECT_EQ(find_note_with_leftover_chunks(dir, repo()), std::nullopt);
  const PendingNotetakerChunk no_wav = chunk("c1");
  sidecar(no_wav);
  const PendingNotetakerChunk gone = chunk("c2", "deleted-note");
  sidecar(gone);
  wav(gone);
  EXPECT_EQ(find_note_with_leftover_chunks(dir, repo()), std::nullopt);
  const PendingNotetakerChunk found = chunk("c3");
  sidecar(found);
  torn_wav(found);
  EXPECT_EQ(find_note_with_leftover_chunks(dir, repo()), note_id);
  EXPECT_EQ(files().size(), 5u) << "nothing removed";
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM notetaker_chunks"), 0) << "nothing registered";
}

}  // namespace
}  // namespace corvane::notetaker
