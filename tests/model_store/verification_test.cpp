/*
 * Checks model directories on disk against a manifest, the clean-up of staging and leftover
 * directories, and the file helpers beneath them. file_identities is the cheap check: it looks at
 * names, file kinds, links and sizes without reading content. verify_model_dir adds the digests
 * and hands back the same identities. The tests work on real files in temporary directories and go
 * through directory descriptors, so each keeps its descriptor object alive while calls use
 * fd.get().
 */
#include "model_store/verification.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model_fixture.hpp"

namespace corvane::model_store {
namespace {

namespace fs = std::filesystem;
using testing::small_model;
using testing::TempDir;
using testing::write_file;
using testing::write_model_dir;

// Gives each test its own complete model directory and the manifest that matches it. A test then
// spoils the directory or the manifest, never both sides alike.
class ModelVerification : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = small_model();
    manifest_ = *parse_manifest(testing::manifest_text_for(files_));
    dir_ = tmp_.path() / "model";
    write_model_dir(dir_, files_);
  }
  // Moves the descriptor out of the result to the caller, who must hold it in a variable for as
  // long as its number is in use. It relies on the directory that SetUp has written.
  UniqueFd open_model() { return std::move(*open_dir_path(dir_)); }

  TempDir tmp_;
  std::vector<testing::TestFile> files_;
  ModelManifest manifest_;
  fs::path dir_;
};

TEST_F(ModelVerification, CompleteDirectoryVerifies) {
  auto fd = open_model();
  auto identities = file_identities(fd.get(), manifest_);
  ASSERT_TRUE(identities);
  EXPECT_EQ(identities->size(), 6u);  // the directory, then each file
  auto verified = verify_model_dir(fd.get(), manifest_);
  ASSERT_TRUE(verified);
  EXPECT_EQ(*verified, *identities);
}

// Each case spoils a fresh copy of the model, and the cheap check must already refuse it. The full
// verification has to refuse the same directory, so neither entry point is laxer than the other.
TEST_F(ModelVerification, RefusedDirectories) {
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& dir);
    ErrorCode code;
  } cases[] = {
      {"extra hidden file", [](const fs::path& d) { write_file(d / ".DS_Store", "x"); },
       ErrorCode::model_integrity},
      {"missing file", [](const fs::path& d) { fs::remove(d / "vocab.txt"); },
       ErrorCode::model_integrity},
      {"file renamed", [](const fs::path& d) { fs::rename(d / "vocab.txt", d / "Vocab.txt"); },
       ErrorCode::model_integrity},
      {"symbolic link in place of a file",
       [](const fs::path& d) {
         // The real file moves out of the directory and the link leads to it, so name, size and
         // bytes are still right when the link is followed. What is refused is the link itself.
         fs::rename(d / "vocab.txt", d / ".." / "vocab.txt");
         fs::create_symlink(d / ".." / "vocab.txt", d / "vocab.txt");
       },
       ErrorCode::model_integrity},
      {"hard-linked file",
       [](const fs::path& d) { fs::create_hard_link(d / "vocab.txt", d / ".." / "copy"); },
       ErrorCode::model_integrity},
      {"directory in place of a file",
       [](const fs::path& d) {
         // The directory takes the file's name, so the list of names is still complete and the
         // refusal must come from the kind of the entry.
         fs::remove(d / "vocab.txt");
         fs::create_directory(d / "vocab.txt");
       },
       ErrorCode::model_integrity},
      {"wrong size", [](const fs::path& d) { write_file(d / "vocab.txt", "short"); },
       ErrorCode::model_integrity},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "model";
    write_model_dir(dir, files_);
    c.spoil(dir);
    auto fd = open_dir_path(dir);
    // Opening has to succeed, otherwise the refusal below would say nothing about the contents.
    ASSERT_TRUE(fd) << c.what;
    auto identities = file_identities(fd->get(), manifest_);
    ASSERT_FALSE(identities) << c.what;
    EXPECT_EQ(identities.error(), c.code) << c.what;
    EXPECT_FALSE(verify_model_dir(fd->get(), manifest_)) << c.what;
  }
}

TEST_F(ModelVerification, WrongContentOfTheRightSizeFailsTheDigest) {
  std::string bytes = files_[1].bytes;
  // Flips one bit of byte 150,000 in the 300,000-byte weights. The size stays as the manifest
  // states it, so nothing but the digest can show the change.
  bytes[bytes.size() / 2] ^= 1;
  write_file(dir_ / files_[1].name, bytes);
  auto fd = open_model();
  EXPECT_TRUE(file_identities(fd.get(), manifest_)) << "the cheap check reads no content";
  auto file = verify_file_sha256(fd.get(), manifest_.files[1]);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(), ErrorCode::model_integrity);
  EXPECT_FALSE(verify_model_dir(fd.get(), manifest_));
}

TEST_F(ModelVerification, ContentRewrittenWhileHashingFailsEvenWithTheSameBytes) {
  auto fd = open_model();
  const fs::path weights = dir_ / files_[1].name;
  bool rewritten = false;
  auto result = verify_file_sha256(fd.get(), manifest_.files[1], [&](std::uint64_t read) {
    // The callback receives the number of bytes read so far. The file is changed once, after at
    // least 65,536 bytes, when hashing is under way; the flag keeps later calls from touching it
    // again.
    if (rewritten || read < 65536) return;
    rewritten = true;
    // The same bytes written again in place: the digest still matches, the identity does not.
    const int w = ::open(weights.c_str(), O_WRONLY);
    // A failed assertion in here leaves the lambda alone; the test goes on after the call and is
    // still reported as failed.
    ASSERT_GE(w, 0);
    ASSERT_EQ(::pwrite(w, files_[1].bytes.data(), 10, 0), 10);
    // UTIME_NOW sets the access time to now, while the modification time becomes 12345 seconds
    // after the epoch. Setting it by hand makes the difference certain even where two quick writes
    // would get the same coarse time stamp.
    struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};  // a distinct modification time
    ::futimens(w, times);
    ::close(w);
  });
  EXPECT_TRUE(rewritten);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ErrorCode::model_integrity);
  // The second run has no callback, so the file holds still and passes despite its odd
  // modification time. The refusal above is thus about a change during the read, not about the
  // time itself.
  EXPECT_TRUE(verify_file_sha256(fd.get(), manifest_.files[1])) << "the bytes are still right";
}

// Validation accepts uppercase digests, so the comparison with the computed digest, which is
// lowercase, must ignore case as well.
TEST_F(ModelVerification, UppercaseManifestDigestMatches) {
  ModelManifest upper = manifest_;
  for (auto& f : upper.files) {
    for (char& c : f.sha256) c = static_cast<char>(std::toupper(c));
  }
  auto fd = open_model();
  EXPECT_TRUE(verify_model_dir(fd.get(), upper));
}

// An entry stays if it is a regular file with a name from the manifest and no larger than stated
// there. The 7 bytes of the 300,000-byte weights can still be completed, whereas 501 bytes for the
// 500-byte vocab.txt cannot. Directories go with their contents, even under a manifest name.
TEST_F(ModelVerification, CleanStagingKeepsWhatCanBeCompleted) {
  const fs::path staging = tmp_.path() / "staging";
  fs::create_directory(staging);
  write_file(staging / "config.json", files_[0].bytes);                     // complete: stays
  write_file(staging / "model.safetensors", files_[1].bytes.substr(0, 7));  // partial: stays
  write_file(staging / "vocab.txt", files_[4].bytes + "x");                 // too large: goes
  fs::create_directory(staging / "tokenizer.model");                        // directory: goes
  write_file(staging / "tokenizer.model" / "inner", "x");
  write_file(tmp_.path() / "outside", "x");
  fs::create_symlink(tmp_.path() / "outside", staging / "model.safetensors.index.json");  // link
  write_file(staging / "notes.txt", "x");  // no manifest file: goes
  fs::create_directory(staging / "nested");
  write_file(staging / "nested" / "x", "x");

  auto fd = open_dir_path(staging);
  ASSERT_TRUE(clean_staging(fd->get(), manifest_));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(staging)) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"config.json", "model.safetensors"}));
  EXPECT_TRUE(fs::exists(tmp_.path() / "outside")) << "a link is removed, not followed";
}

// The bytes and the size are right, but a second name outside staging could still change the file.
// Cleaning takes away the name in staging and leaves the other one with its content.
TEST_F(ModelVerification, CleanStagingRemovesAHardLinkedManifestFile) {
  const fs::path staging = tmp_.path() / "staging";
  fs::create_directory(staging);
  write_file(staging / "config.json", files_[0].bytes);
  fs::create_hard_link(staging / "config.json", tmp_.path() / "second-link");
  auto fd = open_dir_path(staging);
  ASSERT_TRUE(clean_staging(fd->get(), manifest_));
  EXPECT_FALSE(fs::exists(staging / "config.json"));
  EXPECT_TRUE(fs::exists(tmp_.path() / "second-link"));
}

// A digest name is exactly 64 hexadecimal digits in either case. A leftover name is ".staging-" or
// ".replaced-" followed by such a name, so 63 or 65 digits or a missing dot rule it out.
TEST(ModelStoreNames, DigestAndLeftoverNames) {
  const std::string d64(64, 'a');
  EXPECT_TRUE(is_digest_name(d64));
  EXPECT_TRUE(is_digest_name(std::string(32, 'A') + std::string(32, '9')));
  EXPECT_FALSE(is_digest_name(std::string(63, 'a')));
  EXPECT_FALSE(is_digest_name(std::string(65, 'a')));
  EXPECT_FALSE(is_digest_name(std::string(63, 'a') + "g"));
  EXPECT_TRUE(is_leftover_name(".staging-" + d64));
  EXPECT_TRUE(is_leftover_name(".replaced-" + d64));
  EXPECT_FALSE(is_leftover_name(".staging-" + std::string(63, 'a')));
  EXPECT_FALSE(is_leftover_name(".replaced-" + std::string(65, 'a')));
  EXPECT_FALSE(is_leftover_name("staging-" + d64));
}

// The second argument names the one leftover to keep. Of the six directories, ".replaced-bbb…" and
// ".staging-ccc…" with 64 digits go; the 63-digit one, "other" and the bare digest are no
// leftovers and stay.
TEST(ModelStoreNames, RemoveLeftoverDirsKeepsOthers) {
  TempDir tmp;
  const std::string d(64, 'b');
  for (const std::string& name : std::vector<std::string>{
           ".staging-" + d, ".replaced-" + d, ".staging-" + std::string(64, 'c'),
           ".staging-" + std::string(63, 'c'), "other", d}) {
    fs::create_directory(tmp.path() / name);
    write_file(tmp.path() / name / "f", "x");
  }
  auto fd = open_dir_path(tmp.path());
  // The view points into a temporary string, which lives until the end of this statement and so
  // outlasts the call.
  ASSERT_TRUE(remove_leftover_dirs(fd->get(), std::string_view(".staging-" + d)));
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.insert(e.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{".staging-" + d, ".staging-" + std::string(63, 'c'),
                                         "other", d}));
}

TEST(ModelStoreFiles, NameRuleAndErrorMapping) {
  // The explicit length 3 keeps the NUL inside the last name; built from the pointer alone, the
  // view would end at "a", an ordinary name.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("a/b"), std::string_view("a\0b", 3)}) {
    auto ok = check_name(bad);
    ASSERT_FALSE(ok);
    EXPECT_EQ(ok.error(), ErrorCode::model_integrity);
  }
  EXPECT_TRUE(check_name("..."));
  // ELOOP and ENOTDIR count as a damaged model when they come from opening, where they point to a
  // link or a wrong kind of entry. The same ELOOP from another operation is a plain load error.
  struct Case {
    int error;
    bool opening;
    ErrorCode code;
  } cases[] = {
      {ENOSPC, false, ErrorCode::disk_full},     {EDQUOT, true, ErrorCode::disk_full},
      {ELOOP, true, ErrorCode::model_integrity}, {ENOTDIR, true, ErrorCode::model_integrity},
      {ELOOP, false, ErrorCode::model_load},     {EACCES, true, ErrorCode::model_load},
      {EIO, false, ErrorCode::model_load},
  };
  for (const auto& c : cases) EXPECT_EQ(io_error_code(c.error, c.opening), c.code) << c.error;
}

TEST(ModelStoreFiles, OpenFileRefusesLinksAndOddFiles) {
  TempDir tmp;
  write_file(tmp.path() / "real", "abc");
  fs::create_symlink(tmp.path() / "real", tmp.path() / "link");
  ::mkfifo((tmp.path() / "fifo").c_str(), 0600);
  auto dir = open_dir_path(tmp.path());
  auto link = open_file(dir->get(), "link", FileOpen::read);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), ErrorCode::model_integrity);
  // A blocking open of a FIFO for reading waits for a writer, and none ever comes here. The open
  // must return at once and the kind of the file then be refused.
  auto fifo = open_file(dir->get(), "fifo", FileOpen::read);  // must not block
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), ErrorCode::model_integrity);
  auto created = open_file(dir->get(), "new", FileOpen::create);
  ASSERT_TRUE(created);
  struct stat st;
  ASSERT_EQ(::stat((tmp.path() / "new").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type: a created file is readable and
  // writable by its owner and nobody else.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A directory that is a link is refused as well.
  fs::create_directory(tmp.path() / "d");
  fs::create_directory_symlink(tmp.path() / "d", tmp.path() / "dlink");
  // The link leads to a real directory, so a plain open would succeed; the refusal shows that the
  // last path component is not followed.
  auto dlink = open_dir_nofollow(dir->get(), "dlink");
  ASSERT_FALSE(dlink);
  EXPECT_EQ(dlink.error(), ErrorCode::model_integrity);
}

}  // namespace
}  // namespace corvane::model_store
