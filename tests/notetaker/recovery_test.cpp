// Chunk recovery: one fixture per state a chunk's files can be left in, each pass run twice
// with the same outcome; an unreadable sidecar or a damaged chunk set aside while the pass goes
// on, also where the set-aside name is too long or taken; what belongs to no note removed by the
// whole-directory pass only; each note's chunks judged on their own; and the start-up search for
// a note with leftover chunks.
#include "notetaker/recovery.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <tuple>

#include "../support/app_database.hpp"
#include "notetaker/chunk_files.hpp"
#include "notetaker/chunk_store.hpp"
#include "notetaker/store.hpp"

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
    // "W" the WAV, "S" the sidecar, "A" the sidecar set aside
    std::set<std::string> files_after;
    bool row_after;
  };
  const Case cases[] = {
      {"sidecar write killed",
       [](RecoveryTest& t, const PendingNotetakerChunk&) {
         std::ofstream(t.dir / "0193f0a2-0000-7000-8000-000000000000.tmp") << "{\"id\"";
       },
       true,
       {},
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
       true,
       {"W", "S"},
       true},
      {"WAV created, no sample written",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         std::ofstream(t.dir / c.path, std::ios::binary) << chunk_wav_header(0);
       },
       true,
       {},
       false},
      {"WAV cut in its header, a row registered",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         std::ofstream(t.dir / c.path, std::ios::binary) << chunk_wav_header(0).substr(0, 10);
         ASSERT_TRUE(register_chunk(t.repo(), c));
       },
       true,
       {},
       false},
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
      {"WAV without a sidecar or a row",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) { t.wav(c); },
       true,
       {},
       false},
      {"WAV without a sidecar, its row pending",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.wav(c);
         ASSERT_TRUE(register_chunk(t.repo(), c));
       },
       true,
       {"W"},
       true},
      {"WAV damaged",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         std::ofstream(t.dir / c.path, std::ios::binary) << "RIFX and nothing of a WAV";
         ASSERT_TRUE(register_chunk(t.repo(), c));
       },
       true,
       {"W", "A"},
       false},
      {"set aside, its note deleted",
       [](RecoveryTest& t, const PendingNotetakerChunk& c) {
         t.sidecar(c);
         std::filesystem::rename(*chunk_sidecar_path(t.dir, c.path),
                                 t.dir / (c.id + ".json.unreadable"));
         t.wav(c);
         t.exec("DELETE FROM notetaker_notes");
       },
       true,
       {},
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
        expected.insert(f == "W" ? c.path : f == "S" ? c.id + ".json" : c.id + ".json.unreadable");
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

// A sidecar that cannot be read as its chunk's is set aside, its bytes kept, and so is the sidecar
// of a chunk whose WAV is damaged, whose row goes: no file fails any pass, and every good chunk
// is registered.
TEST_F(RecoveryTest, UnreadableSidecarsAndDamagedChunksAreSetAside) {
  std::ofstream(dir / "aaaa.json") << "{\"id\":\"aa";
  const PendingNotetakerChunk elsewhere = chunk("c3");
  ASSERT_TRUE(write_chunk_sidecar(dir, elsewhere, dir / "other.json"));
  wav(elsewhere);
  PendingNotetakerChunk invalid = chunk("c4");
  invalid.locale.clear();
  sidecar(invalid);
  wav(invalid);
  const PendingNotetakerChunk good = chunk("c1");
  sidecar(good);
  wav(good);
  const PendingNotetakerChunk damaged = chunk("c2");
  sidecar(damaged);
  std::ofstream(dir / damaged.path, std::ios::binary) << "RIFX and nothing of a WAV";
  ASSERT_TRUE(register_chunk(repo(), damaged));
  const std::set<std::string> after = {"aaaa.json.unreadable",
                                       "other.json.unreadable",
                                       "c4.json.unreadable",
                                       "c3.wav",
                                       "c4.wav",
                                       "c1.json",
                                       "c1.wav",
                                       "c2.json.unreadable",
                                       "c2.wav"};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(recover_chunk_files(dir, repo(), std::nullopt));
    EXPECT_EQ(rows("c1"), 1);
    EXPECT_EQ(rows("c2"), 0) << "a damaged chunk no longer waits for transcription";
    EXPECT_EQ(rows("c3"), 0);
    EXPECT_EQ(rows("c4"), 0);
    EXPECT_EQ(files(), after) << "a WAV that a sidecar names is kept, whatever the sidecar";
  }
  std::ifstream kept(dir / "aaaa.json.unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "{\"id\":\"aa")
      << "nothing is deleted on a guess";
  EXPECT_EQ(int_of("SELECT COUNT(*) FROM notetaker_committed_chunks"), 0)
      << "a chunk set aside is not taken for transcribed";
}

// The WAV beside a sidecar that was set aside stays with it, even when the sidecar's bytes cannot
// be read and so nothing but its file name tells which WAV is its; without the sidecar, the WAV
// is audio of no note again.
TEST_F(RecoveryTest, TheAudioOfASidecarSetAsideStaysWithIt) {
  std::ofstream(dir / "t1.json") << "{\"id\":\"t1";
  wav(chunk("t1"));
  std::ofstream(dir / "t2.json") << "{\"id\"";
  std::ofstream(dir / "t2.json.unreadable") << "set aside before";
  wav(chunk("t2"));
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(recover_chunk_files(dir, repo(), std::nullopt));
    const std::set<std::string> names = files();
    EXPECT_TRUE(names.contains("t1.json.unreadable"));
    EXPECT_TRUE(names.contains("t1.wav")) << "the audio of a torn sidecar was deleted";
    EXPECT_TRUE(names.contains("t2.wav")) << "the audio of a sidecar set aside under another name";
    EXPECT_EQ(names.size(), 5u) << "t2's sidecar under a name of its own";
  }
  std::filesystem::remove(dir / "t1.json.unreadable");
  ASSERT_TRUE(recover_chunk_files(dir, repo(), std::nullopt));
  EXPECT_FALSE(files().contains("t1.wav"));
}

// A chunk whose audio cannot be read is left out of the transcript, and the note says so where
// it was: one gap over its span in the words of a failed chunk, however often recovery runs and
// whether or not the chunk had been registered. Audio that never held a sample leaves no gap.
TEST_F(RecoveryTest, ADamagedChunkLeavesAGapInItsNotesTranscript) {
  PendingNotetakerChunk registered = chunk("d1");
  registered.start_ms = 15000;
  registered.end_ms = 30000;
  PendingNotetakerChunk unregistered = chunk("d2");
  unregistered.source = NotetakerSource::system_audio;
  unregistered.start_ms = 45000;
  unregistered.end_ms = 50000;
  for (const auto* c : {&registered, &unregistered}) {
    sidecar(*c);
    std::ofstream(dir / c->path, std::ios::binary) << "RIFX and nothing of a WAV";
  }
  ASSERT_TRUE(register_chunk(repo(), registered));
  const PendingNotetakerChunk silent = chunk("d3");
  sidecar(silent);
  std::ofstream(dir / silent.path, std::ios::binary) << chunk_wav_header(0);
  const std::string revision_sql =
      "SELECT transcript_revision FROM notetaker_notes WHERE id='" + note_id + "'";
  const std::int64_t revision = int_of(revision_sql);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(
        recover_chunk_files(dir, repo(), pass == 1 ? std::optional(note_id) : std::nullopt));
    auto note = load_note(repo(), note_id);
    ASSERT_TRUE(note);
    std::vector<std::tuple<NotetakerSource, std::uint64_t, std::uint64_t, std::string>> segments;
    for (const NotetakerSegment& s : note->segments)
      segments.emplace_back(s.source, s.start_ms, s.end_ms, s.text);
    const std::string lost = "Some saved audio could not be transcribed.";
    EXPECT_EQ(segments, (decltype(segments){{NotetakerSource::gap, 15000, 30000, lost},
                                            {NotetakerSource::gap, 45000, 50000, lost}}));
    EXPECT_EQ(note->pending_audio_chunks, 0u);
    EXPECT_EQ(int_of(revision_sql), revision);
  }
}

// Every kind of damage to a chunk's WAV sets that chunk aside; the note's other chunk is
// registered and the note's own pass succeeds.
TEST_F(RecoveryTest, ADamagedWavSetsOnlyItsChunkAside) {
  struct Case {
    const char* damage;
    std::function<void(RecoveryTest&, const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"another format",
       [](RecoveryTest&, const std::filesystem::path& wav) {
         std::string header = chunk_wav_header(10);
         header[22] = 2;  // two channels
         std::ofstream(wav, std::ios::binary) << header << std::string(20, '\1');
       }},
      {"longer than 240000 samples",
       [](RecoveryTest& t, const std::filesystem::path& wav) {
         ASSERT_TRUE(write_chunk_wav(wav, std::vector<float>(kMaxChunkSamples + 1, 0.1f)));
         (void)t;
       }},
      {"a directory",
       [](RecoveryTest&, const std::filesystem::path& wav) {
         std::filesystem::create_directory(wav);
         std::ofstream(wav / "inside") << "x";
       }},
      {"a link",
       [](RecoveryTest& t, const std::filesystem::path& wav) {
         ASSERT_TRUE(write_chunk_wav(t.dir / "target.bin", std::vector<float>(160, 0.1f)));
         std::filesystem::create_symlink(t.dir / "target.bin", wav);
       }},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.damage);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string suffix = std::to_string(n++);
    const PendingNotetakerChunk bad = chunk("bad-" + suffix);
    const PendingNotetakerChunk fine = chunk("fine-" + suffix);
    sidecar(bad);
    k.make(*this, dir / bad.path);
    ASSERT_TRUE(register_chunk(repo(), bad));
    sidecar(fine);
    wav(fine);
    for (int pass = 0; pass < 2; ++pass) {
      auto recovered = recover_chunk_files(dir, repo(), note_id);
      ASSERT_TRUE(recovered) << "pass " << pass << ": " << error_name(recovered.error());
      EXPECT_EQ(rows(bad.id), 0);
      EXPECT_EQ(rows(fine.id), 1);
      EXPECT_TRUE(files().contains(bad.id + ".json.unreadable"));
      EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / bad.path)))
          << "the damaged audio is kept";
    }
  }
}

// A name too long to take the set-aside suffix, or whose set-aside name is taken, is set aside
// under a shorter name of its own: it never fails a pass, and nothing set aside is replaced.
TEST_F(RecoveryTest, ASidecarWhoseSetAsideNameCannotBeUsedGetsAnother) {
  const std::string long_name = std::string(245, 'n') + ".json";
  std::ofstream(dir / long_name) << "{\"id\":";
  const PendingNotetakerChunk again = chunk("c1");
  sidecar(again);
  std::ofstream(dir / "c1.json.unreadable") << "set aside before";
  std::ofstream(dir / again.path, std::ios::binary) << "not a WAV";
  const PendingNotetakerChunk good = chunk("c2");
  sidecar(good);
  wav(good);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(recover_chunk_files(dir, repo(), note_id)) << "pass " << pass;
  }
  EXPECT_EQ(rows("c2"), 1);
  const std::set<std::string> names = files();
  EXPECT_FALSE(names.contains(long_name));
  EXPECT_FALSE(names.contains("c1.json"));
  std::ifstream before(dir / "c1.json.unreadable");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(before), {}), "set aside before");
  std::vector<std::string> others;
  for (const std::string& name : names) {
    if (name.ends_with(".unreadable") && name != "c1.json.unreadable") others.push_back(name);
  }
  ASSERT_EQ(others.size(), 2u) << "each sidecar set aside under a name of its own";
  for (const std::string& name : others) {
    EXPECT_LE(name.size(), 255u);
    std::ifstream kept(dir / name);
    const std::string bytes(std::istreambuf_iterator<char>(kept), {});
    EXPECT_TRUE(bytes == "{\"id\":" || bytes.starts_with("{\"id\":\"c1\""))
        << name << ": " << bytes;
  }
}

// A note's pass never removes what belongs to no note: another note may be recording, and its
// sidecar being written or its WAV just created must stay.
TEST_F(RecoveryTest, ANotesPassLeavesFilesOfNoNoteAlone) {
  std::ofstream(dir / "0193f0a2-0000-7000-8000-000000000000.tmp") << "{\"id\"";
  const PendingNotetakerChunk lone = chunk("c1", "another-note");
  wav(lone);
  ASSERT_TRUE(recover_chunk_files(dir, repo(), note_id));
  EXPECT_EQ(files(), (std::set<std::string>{"0193f0a2-0000-7000-8000-000000000000.tmp", "c1.wav"}));
  ASSERT_TRUE(recover_chunk_files(dir, repo(), std::nullopt));
  EXPECT_TRUE(files().empty()) << "the whole-directory pass at start removes them";
}

// A note's pass judges that note's chunks only: an unreadable sidecar (of no note that can be
// told) and another note's damaged chunk never fail it, and a torn WAV of the note keeps the
// samples it holds for the transcription.
TEST_F(RecoveryTest, EachNotesChunksAreJudgedOnTheirOwn) {
  const std::string other = create_note(repo())->id;
  std::ofstream(dir / "0193f0a2-7b1c-7d3e-8f00-0000000000aa.json") << "{\"id\":";
  const PendingNotetakerChunk theirs = chunk("c2", other);
  sidecar(theirs);
  std::ofstream(dir / theirs.path, std::ios::binary) << "not a WAV";
  const PendingNotetakerChunk mine = chunk("c1");
  sidecar(mine);
  torn_wav(mine);
  ASSERT_TRUE(recover_chunk_files(dir, repo(), note_id));
  EXPECT_EQ(rows("c1"), 1);
  EXPECT_EQ(rows("c2"), 0) << "another note's chunk is not handled";
  EXPECT_TRUE(files().count("0193f0a2-7b1c-7d3e-8f00-0000000000aa.json.unreadable"));
  auto samples = read_chunk_samples(dir / mine.path);
  ASSERT_TRUE(samples);
  EXPECT_EQ(samples->size(), 50u) << "the torn WAV's samples are read, not an empty recording";
  ASSERT_TRUE(recover_chunk_files(dir, repo(), other)) << "the other note's damaged chunk too";
  EXPECT_TRUE(files().count("c2.json.unreadable"));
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
