/*
 * Exercises the handling of retained recordings on a real directory tree: copying a temporary take
 * into the audio folder, releasing it, resolving and deleting stored paths, and sweeping orphans.
 * A retained file is listed in the repository's pending set until it is released, either directly
 * or through persist_dictation. The fixture reads that set, so tests can check the disk and the
 * set together. Poisoning the repository or the audio lock produces failures on demand; no test
 * undoes it, so whatever follows in the same test must expect it.
 */
#include "history/retained_audio.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/eventually.hpp"
#include "history/store.hpp"
#include "history_fixture.hpp"

// POSIX leaves this declaration to the program; BusyFile passes it to posix_spawn so that the
// child inherits the test's environment.
extern char** environ;

namespace corvane::history {
namespace {

using namespace std::string_literals;
using testing::HistoryFixture;
namespace fs = std::filesystem;

constexpr const char* kId = "0190a000-0000-7000-8000-000000000001";
constexpr const char* kOtherId = "0190a000-0000-7000-8000-000000000002";

// Reads error() without checking first, so it is meaningful only for a result that failed.
LocalStoreError::Kind kind_of(const store::StoreResult<void>& r) { return r.error().kind(); }

class RetainedAudioTest : public HistoryFixture {
 protected:
  // The base set-up goes first because temp_dir() builds on the fixture's dir(). The audio folder
  // is not created here, which lets tests check that a refused call leaves it absent.
  void SetUp() override {
    HistoryFixture::SetUp();
    fs::create_directories(temp_dir());
  }

  fs::path temp_dir() const { return dir() / "temporary-audio"; }
  fs::path audio_dir() const { return dir() / "audio"; }

  // Calls with the default name share one path, so a test that needs two takes on disk at the same
  // time must name them.
  fs::path temporary_recording(const std::string& bytes, const std::string& name = "take.wav") {
    fs::path p = temp_dir() / name;
    write_file(p, bytes);
    return p;
  }

  // Returns a copy, so the guard is gone when the caller goes on and later repository calls can
  // take the lock themselves. A refused lock fails the test and gives an empty set.
  std::set<std::string> pending() {
    auto guard = repo().audio_files().lock();
    EXPECT_TRUE(guard.has_value());
    return guard ? **guard : std::set<std::string>{};
  }

  // With the error_code overload a folder that does not exist reads as an empty set instead of
  // throwing.
  std::set<std::string> audio_folder() {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(audio_dir(), ec)) names.insert(e.path().filename());
    return names;
  }

  // The ASSERT ends only this helper: on failure the calling test is marked as failed but still
  // runs on.
  void save_row(const std::string& id, std::optional<std::string> audio) {
    NewDictation d = dictation(id, "2026-01-01T00:00:00.000Z", "words");
    d.audio_relative_path = std::move(audio);
    ASSERT_TRUE(persist_dictation(repo(), d).has_value());
  }
};

TEST_F(RetainedAudioTest, CopiesTheRecordingPrivatelyAndMarksItPending) {
  // The s suffix keeps the three NUL bytes, which a plain C string would end at. With 16 bytes of
  // header the take is 100016 bytes long, so a copy that stops at a NUL or loses its tail shows
  // up.
  std::string bytes = "RIFF\x10\0\0\0WAVEdata"s + std::string(100000, '\x7f');
  fs::path temp = temporary_recording(bytes);
  // Starts wider than 0600, so that the mode check on the temporary file below shows the call
  // narrowed it.
  fs::permissions(temp, fs::perms(0644));

  auto relative = retain_dictation_audio(repo(), kId, temp);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(*relative, "audio/"s + kId + ".wav");
  fs::path target = dir() / *relative;
  EXPECT_EQ(read_file(target), bytes);
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_EQ(mode_of(audio_dir()), 0700u);
  EXPECT_EQ(read_file(temp), bytes) << "the temporary file stays for the pipeline";
  EXPECT_EQ(mode_of(temp), 0600u);
  EXPECT_EQ(pending(), std::set<std::string>{*relative});
  EXPECT_EQ(audio_folder(), std::set<std::string>{kId + ".wav"s}) << "no partial file is left";
}

TEST_F(RetainedAudioTest, ALongerEarlierFileOfTheSameNameLeavesNoTail) {
  fs::create_directories(audio_dir());
  // 5000 bytes against the 5 of "short": overwriting in place without truncating would leave 4995
  // bytes of the old file.
  write_file(audio_dir() / (kId + ".wav"s), std::string(5000, 'o'));
  auto relative = retain_dictation_audio(repo(), kId, temporary_recording("short"));
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ(read_file(dir() / *relative), "short");
}

TEST_F(RetainedAudioTest, RefusesSourcesThatAreNotARealRecording) {
  // Lies beside the data directory rather than in it, so the test removes it itself at the end.
  // The process id keeps parallel runs from sharing the file.
  fs::path outside =
      dir().parent_path() / ("corvane-outside-" + std::to_string(::getpid()) + ".wav");
  write_file(outside, "outside");
  fs::create_symlink(outside, temp_dir() / "link.wav");
  fs::create_directories(temp_dir() / "folder.wav");
  write_file(temp_dir() / "empty.wav", "");
  struct Case {
    fs::path source;
    const char* why;
  } cases[] = {
      {temp_dir() / "missing.wav", "a missing file never becomes an empty recording"},
      {temp_dir() / "empty.wav", "an empty file is no recording"},
      {temp_dir() / "link.wav", "a link is not followed"},
      {temp_dir() / "folder.wav", "a directory is not a file"},
      {outside, "the source must lie inside the data directory"},
  };
  // The cases use the same id, so a target or a pending entry left behind by one of them would
  // make the later ones fail too.
  for (const auto& c : cases) {
    auto relative = retain_dictation_audio(repo(), kId, c.source);
    ASSERT_FALSE(relative.has_value()) << c.why;
    EXPECT_EQ(relative.error(), ErrorCode::database_unavailable);
    EXPECT_FALSE(fs::exists(audio_dir() / (kId + ".wav"s))) << c.why;
    EXPECT_TRUE(pending().empty()) << c.why;
  }
  // The refusal must not create the missing source either, as opening it with a create flag would.
  EXPECT_FALSE(fs::exists(temp_dir() / "missing.wav"));
  EXPECT_EQ(read_file(outside), "outside");
  fs::remove(outside);
}

TEST_F(RetainedAudioTest, RefusesIdsThatAreNotPlainNamesBeforeTouchingAnyFile) {
  fs::path temp = temporary_recording("audio");
  fs::permissions(temp, fs::perms(0644));
  // The s suffix matters for the entry with a NUL: without it the id would be cut to a plain "x"
  // and no longer test anything unusual.
  for (const std::string& id :
       std::vector<std::string>{"", "a/b", "../x", "a.b", "a b", "caf\xC3\xA9", "x\0y"s, "a_b"}) {
    auto relative = retain_dictation_audio(repo(), id, temp);
    ASSERT_FALSE(relative.has_value()) << id;
    EXPECT_EQ(relative.error(), ErrorCode::database_unavailable);
  }
  EXPECT_FALSE(fs::exists(audio_dir()));
  EXPECT_EQ(mode_of(temp), 0644u) << "not even the temporary file was touched";
  // The other side of the rule: ASCII letters of either case, digits and the hyphen are accepted.
  EXPECT_TRUE(is_valid_recording_id("Az09-"));
}

TEST_F(RetainedAudioTest, ATargetThatIsNotARegularFileIsRefused) {
  fs::create_directories(audio_dir() / (kId + ".wav"s));
  EXPECT_FALSE(retain_dictation_audio(repo(), kId, temporary_recording("x")).has_value());
  EXPECT_TRUE(fs::is_directory(audio_dir() / (kId + ".wav"s)));
  // fs::remove deletes only an empty directory, so the two removals would also throw if the
  // refused call had left a partial file in the audio folder.
  fs::remove(dir() / "audio" / (kId + ".wav"s));
  fs::remove(audio_dir());
  // The whole folder is now a link. Following it would put the copy into the temporary folder,
  // which the last check rules out.
  fs::create_symlink(temp_dir(), audio_dir());
  EXPECT_FALSE(retain_dictation_audio(repo(), kId, temporary_recording("x")).has_value());
  EXPECT_FALSE(fs::exists(temp_dir() / (kId + ".wav"s)));
}

TEST_F(RetainedAudioTest, ReleaseKeepsWhatARowPointsAtAndDeletesTheRest) {
  auto kept = retain_dictation_audio(repo(), kId, temporary_recording("one"));
  auto dropped = retain_dictation_audio(repo(), kOtherId, temporary_recording("two"));
  ASSERT_TRUE(kept && dropped);
  save_row(kId, *kept);  // persist releases it
  EXPECT_TRUE(fs::exists(dir() / *kept));
  // persist_dictation released the first recording with its row already in place, so the file
  // stayed and only its pending entry went.
  EXPECT_EQ(pending(), std::set<std::string>{*dropped});

  // A row without that path does not keep the file.
  exec(
      "INSERT INTO dictations (id, created_at_utc, transcript, duration_ms, model_id, "
      "model_revision, insertion_status) VALUES ('"s +
      kOtherId + "', 'now', 'x', 0, 'm', 'r', 'inserted')");
  ASSERT_TRUE(release_retained_audio(repo(), kOtherId).has_value());
  EXPECT_FALSE(fs::exists(dir() / *dropped));
  EXPECT_TRUE(pending().empty());

  // A path that is not pending is left alone, file and all.
  ASSERT_TRUE(release_retained_audio(repo(), kId).has_value());
  ASSERT_TRUE(release_retained_audio(repo(), "never-retained").has_value());
  EXPECT_TRUE(fs::exists(dir() / *kept));
}

TEST_F(RetainedAudioTest, AFailedLookupKeepsTheRecordingPending) {
  auto relative = retain_dictation_audio(repo(), kId, temporary_recording("one"));
  ASSERT_TRUE(relative.has_value());
  // From here the row lookup fails. Release then cannot tell whether a row points at the file, so
  // it must keep both the file and its pending entry.
  repo().poison_for_test();
  auto released = release_retained_audio(repo(), kId);
  ASSERT_FALSE(released.has_value());
  EXPECT_EQ(kind_of(released), LocalStoreError::Kind::LockPoisoned);
  EXPECT_EQ(pending(), std::set<std::string>{*relative});
  EXPECT_TRUE(fs::exists(dir() / *relative));
}

TEST_F(RetainedAudioTest, APoisonedAudioLockRefusesEveryOperationThatTakesIt) {
  fs::path temp = temporary_recording("one");
  {
    // The lock is poisoned while held, and the guard ends with this block, so the calls below are
    // turned away by the poison and not by a lock still taken.
    auto guard = repo().audio_files().lock();
    ASSERT_TRUE(guard.has_value());
    repo().audio_files().poison();
  }
  EXPECT_EQ(retain_dictation_audio(repo(), kId, temp).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(kind_of(release_retained_audio(repo(), kId)), LocalStoreError::Kind::LockPoisoned);
  EXPECT_EQ(kind_of(remove_orphaned_audio(repo())), LocalStoreError::Kind::LockPoisoned);
  EXPECT_FALSE(fs::exists(audio_dir()));
}

TEST_F(RetainedAudioTest, StoredPathsMustBePlainNamesInTheAudioFolder) {
  fs::create_directories(audio_dir() / "sub");
  // The name itself would pass; this entry is refused because of what lies on disk, a link instead
  // of a regular file.
  fs::create_symlink(dir() / "zarqo-velloth.sqlite3", audio_dir() / "db.wav");
  // The entry with an embedded NUL needs its s suffix, as it would otherwise end at "audio/x.wav",
  // the very path accepted below.
  for (const std::string& refused : std::vector<std::string>{
           "audio/sub/x.wav", "x.wav", (dir() / "audio/x.wav").string(), "/audio/x.wav",
           "audio/../x.wav", "audio/./x.wav", "./audio/x.wav", "audio/x.WAV", "audio/x.wav.txt",
           "audio/.wav", "audio/x", "audio/..", "audio/x.wav/", "audio/db.wav",
           "audio/x.wav\0.txt"s, "", "audio"}) {
    auto resolved = resolve_audio_path(repo(), refused);
    ASSERT_FALSE(resolved.has_value()) << refused;
    EXPECT_EQ(resolved.error().kind(), LocalStoreError::Kind::UnsafeAudioPath) << refused;
  }
  // No such file was created: resolving checks the path and does not require the recording to
  // exist.
  auto accepted = resolve_audio_path(repo(), "audio/x.wav");
  ASSERT_TRUE(accepted.has_value());
  EXPECT_EQ(*accepted, dir() / "audio" / "x.wav");
}

TEST_F(RetainedAudioTest, DeletingFilesSkipsTheMissingAndStopsAtARefusedPath) {
  fs::create_directories(audio_dir());
  for (const char* name : {"b.wav", "c.wav", "d.wav"}) write_file(audio_dir() / name, "x");
  // a.wav was never written, yet b.wav and c.wav after it are still deleted.
  ASSERT_TRUE(
      delete_audio_files(repo(), {"audio/a.wav", "audio/b.wav", "audio/c.wav"}).has_value());
  EXPECT_EQ(audio_folder(), std::set<std::string>{"d.wav"});

  write_file(audio_dir() / "e.wav", "x");
  // The list is worked in order: d.wav is already gone when the second path is refused, and e.wav
  // is never reached. Files deleted before a refusal are not brought back.
  auto refused = delete_audio_files(repo(), {"audio/d.wav", "audio/../x.wav", "audio/e.wav"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(kind_of(refused), LocalStoreError::Kind::UnsafeAudioPath);
  EXPECT_EQ(audio_folder(), std::set<std::string>{"e.wav"});
}

class OrphanSweepTest : public RetainedAudioTest {};

TEST_F(OrphanSweepTest, RemovesOnlyUnreferencedUuidRecordingsThatAreNotPending) {
  const std::string referenced = "0190a000-0000-7000-8000-00000000000a";
  // The row comes first; its file is written further down together with the other survivors.
  save_row(referenced, "audio/" + referenced + ".wav");
  auto pending_path = retain_dictation_audio(repo(), kId, temporary_recording("pending"));
  ASSERT_TRUE(pending_path.has_value());

  fs::create_directories(audio_dir());
  // The stem counts as a recording's name when it is a UUID in any of these spellings, while the
  // ending must be exactly ".wav".
  std::vector<std::string> orphans = {
      "0190a000-0000-7000-8000-00000000000b.wav",    // hyphenated
      "0190A000-0000-7000-8000-00000000000C.wav",    // upper-case digits
      "0190a00000007000800000000000000d.wav",        // 32 digits
      "{0190a000-0000-7000-8000-00000000000e}.wav",  // braces
      "urn:uuid:0190a000-0000-7000-8000-00000000000f.wav",
  };
  // Each name misses one condition for removal: the first has a row, the second is pending, and
  // the rest are not a UUID followed by ".wav".
  std::vector<std::string> survivors = {
      referenced + ".wav",
      kId + ".wav"s,
      "notes.wav",
      "0190a000-0000-7000-8000-000000000010.WAV",
      "0190a000-0000-7000-8000-000000000011.wav.bak",
      "0190a000-0000-7000-8000-0000000000zz.wav",
      ".wav",
  };
  for (const auto& name : orphans) write_file(audio_dir() / name, "orphan");
  for (const auto& name : survivors) {
    // The pending recording already exists from the retain call and keeps its own content.
    if (!fs::exists(audio_dir() / name)) write_file(audio_dir() / name, "keep");
  }
  fs::permissions(audio_dir() / "notes.wav", fs::perms(0644));
  // A link named like a recording is neither followed nor removed; nor is a folder.
  write_file(dir() / "precious.bin", "precious");
  fs::create_symlink(dir() / "precious.bin",
                     audio_dir() / "0190a000-0000-7000-8000-000000000012.wav");
  fs::create_directories(audio_dir() / "0190a000-0000-7000-8000-000000000013.wav");
  // Added only after the write loop, which would have been handed a link and a directory as plain
  // files to write.
  survivors.push_back("0190a000-0000-7000-8000-000000000012.wav");
  survivors.push_back("0190a000-0000-7000-8000-000000000013.wav");
  // Both modes are widened so that the checks after the sweep can see it narrow them to 0700 and
  // 0600.
  fs::permissions(audio_dir(), fs::perms(0755));
  fs::permissions(audio_dir() / (referenced + ".wav"), fs::perms(0644));

  ASSERT_TRUE(remove_orphaned_audio(repo()).has_value());
  EXPECT_EQ(audio_folder(), std::set<std::string>(survivors.begin(), survivors.end()));
  EXPECT_EQ(read_file(dir() / "precious.bin"), "precious");
  EXPECT_EQ(mode_of(audio_dir()), 0700u);
  EXPECT_EQ(mode_of(audio_dir() / (referenced + ".wav")), 0600u)
      << "examined files are made private";
  EXPECT_EQ(mode_of(audio_dir() / "notes.wav"), 0644u) << "files it skips are not touched";
}

TEST_F(OrphanSweepTest, AMissingFolderIsFineAndALinkedFolderIsRefused) {
  ASSERT_TRUE(remove_orphaned_audio(repo()).has_value());
  EXPECT_FALSE(fs::exists(audio_dir()));

  fs::path elsewhere = dir() / "elsewhere";
  fs::create_directories(elsewhere);
  // Named like a recording and without a row, so a sweep that followed the link would delete it.
  write_file(elsewhere / (kId + ".wav"s), "x");
  fs::create_symlink(elsewhere, audio_dir());
  auto swept = remove_orphaned_audio(repo());
  ASSERT_FALSE(swept.has_value());
  EXPECT_EQ(kind_of(swept), LocalStoreError::Kind::UnsafeAudioPath);
  EXPECT_TRUE(fs::exists(elsewhere / (kId + ".wav"s)));
}

// A file that is being executed cannot be opened for writing, not even by root: a dependable
// stand-in for a recording that the sweep cannot make private.
class BusyFile {
 public:
  // The path must be absolute and free of links, because it is compared with the resolved path
  // that /proc reports for the child.
  explicit BusyFile(const fs::path& path) {
    fs::copy_file("/bin/sleep", path);
    fs::permissions(path, fs::perms(0700));
    std::string program = path.string();
    // posix_spawn wants a null-terminated array of writable pointers, hence the local string. The
    // argument of 30 seconds bounds the child's life should the destructor never run.
    char* argv[] = {program.data(), const_cast<char*>("30"), nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    // Wait until the child runs the file.
    running_ = pid_ > 0 && corvane::testing::eventually([&] {
                 // While the link cannot be read, the error code keeps read_symlink from throwing
                 // and the empty path it returns does not match, so the polling goes on.
                 std::error_code ec;
                 return fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", ec) == path;
               });
  }
  // Waiting after the kill reaps the child, so that no zombie is left.
  ~BusyFile() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return running_; }

 private:
  // Stays -1 when no child was started, and the destructor must then skip the kill: kill with -1
  // would signal every process this user may signal.
  pid_t pid_ = -1;
  bool running_ = false;
};

TEST_F(OrphanSweepTest, AtStartupAFailureIsReportedAndTheSweepGoesOn) {
  fs::create_directories(audio_dir());
  fs::path busy_path = audio_dir() / "0190a000-0000-7000-8000-000000000020.wav";
  BusyFile busy(busy_path);
  ASSERT_TRUE(busy.running());
  // Directory order is unspecified, so the first sweep may remove some of these before it meets
  // the busy file. Only after the start-up sweep must all five be gone.
  std::vector<std::string> orphans;
  for (int i = 0; i < 5; ++i) {
    orphans.push_back("0190a000-0000-7000-8000-00000000003" + std::to_string(i) + ".wav");
    write_file(audio_dir() / orphans.back(), "orphan");
  }

  // The command's sweep stops at the first failure and answers it.
  auto swept = remove_orphaned_audio(repo());
  ASSERT_FALSE(swept.has_value());
  EXPECT_EQ(kind_of(swept), LocalStoreError::Kind::Io);

  ::testing::internal::CaptureStderr();
  // Returns nothing, so the captured log is the only way to see the failure.
  remove_orphaned_audio_at_startup(repo());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[velloth] orphaned recording sweep failed: Io("), std::string::npos) << log;
  EXPECT_EQ(audio_folder(), std::set<std::string>{busy_path.filename()});

  // A failure before the folder is listed is reported too, and start-up still goes on.
  repo().poison_for_test();
  ::testing::internal::CaptureStderr();
  remove_orphaned_audio_at_startup(repo());
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[velloth] orphaned recording sweep failed: LockPoisoned"), std::string::npos)
      << log;
}

}  // namespace
}  // namespace corvane::history
