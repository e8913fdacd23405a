// Minisign verification against signatures that Debian's minisign makes with keys made here.
#include "platform/linux/minisign.hpp"

#include <gtest/gtest.h>

#include "../../support/file_text.hpp"
#include "../../support/minisign_keys.hpp"
#include "../../support/temp_dir.hpp"

namespace corvane::platform {
namespace {

using testing::MinisignKeys;
using testing::TempDir;
using testing::write_file_text;

// Each test gets its own key pair and file. file_ is built from dir_, so dir_ has to stay declared
// before it.
class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file_text(file_, "the package's bytes\n"); }

  // A non-void helper cannot use ASSERT, so a parse failure is recorded here and the test goes on
  // with a default-constructed key.
  MinisignPublicKey key(const MinisignKeys& keys) {
    auto parsed = parse_minisign_public_key(keys.public_key_text());
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed.value_or(MinisignPublicKey{});
  }

  // Parse errors and verification errors come back through the same channel, so a test that
  // compares the text also notices when the signature failed to parse at all.
  expected<void, std::string> verify(const std::string& signature_text,
                                     const MinisignPublicKey& with) {
    auto signature = parse_minisign_signature(signature_text);
    if (!signature) return unexpected(signature.error());
    return verify_minisign_file(file_, with, *signature);
  }

  TempDir dir_;
  std::filesystem::path file_ = dir_ / "package.tar.gz";
  MinisignKeys keys_;
};

TEST_F(MinisignTest, PrehashedAndLegacySignaturesVerify) {
  for (bool legacy : {false, true}) {
    std::string text = keys_.sign(file_, legacy);
    auto signature = parse_minisign_signature(text);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->prehashed, !legacy);
    EXPECT_EQ(signature->trusted_comment, "timestamp:0\tfile:package");
    auto verified = verify(text, key(keys_));
    EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error();
  }
}

TEST_F(MinisignTest, RefusesWhatDoesNotVerify) {
  MinisignKeys other;
  const std::string good = keys_.sign(file_);
  std::string comment_swapped = good;
  // Both strings are 11 characters, so one digit changes and every other byte, the signatures
  // included, stays as signed.
  comment_swapped.replace(comment_swapped.find("timestamp:0"), 11, "timestamp:1");
  // The same key id with another key: the signature itself must fail.
  MinisignPublicKey impostor = key(other);
  impostor.key_id = key(keys_).key_id;

  struct Case {
    const char* name;
    std::string signature;
    MinisignPublicKey key;
    // Null leaves the file as it was signed.
    const char* file_text;
    std::string error;
  } cases[] = {
      {"tampered file", good, key(keys_), "the package's bytes!\n",
       "the signature does not match the file"},
      {"wrong key id", good, key(other), nullptr, "the signature was made with another key"},
      {"other key, same id", good, impostor, nullptr,
       "the trusted comment's signature does not verify"},
      {"trusted comment swapped", comment_swapped, key(keys_), nullptr,
       "the trusted comment's signature does not verify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file_text) write_file_text(file_, c.file_text);
    auto verified = verify(c.signature, c.key);
    // Must stop the test on success, since error() may be read only when there is no value.
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), c.error);
    // Puts the signed bytes back, or the tampered text of the first row would carry over into the
    // next ones.
    write_file_text(file_, "the package's bytes\n");
  }
}

TEST_F(MinisignTest, MalformedFilesAreRefused) {
  const std::string good_key = keys_.public_key_text();
  const std::string good_signature = keys_.sign(file_);
  // Returns line n counted from 0, without its newline. For "a\nb\n" and n = 1, at moves to 2, the
  // next newline is at 3, and the result is "b". The text must hold at least n + 1 newlines, as a
  // failed find would wrap at back to 0.
  auto line = [](const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
  };
  // In order: nothing, a comment with no key line, a key line two characters too long, and a key
  // line standing where the comment belongs.
  for (const std::string& bad : {std::string(), std::string("untrusted comment: x\n"),
                                 "untrusted comment: x\n" + line(good_key, 1) + "AA\n",
                                 line(good_key, 1) + "\n" + line(good_key, 1) + "\n"}) {
    EXPECT_FALSE(parse_minisign_public_key(bad)) << bad;
  }
  EXPECT_TRUE(parse_minisign_public_key(good_key));
  // A key line cut short, a signature of another algorithm, a missing trusted comment.
  std::string wrong_algorithm = good_signature;
  std::string sig_line = line(good_signature, 1);
  // The algorithm comes first in the encoded data, so overwriting the first two base64 characters
  // changes it and keeps the line's length.
  wrong_algorithm.replace(wrong_algorithm.find(sig_line), 2, "AA");
  // The last two rows differ in kind: one drops the trusted comment's line, the other has a line
  // there with the wrong prefix.
  for (const std::string& bad :
       {std::string(), wrong_algorithm,
        "untrusted comment: x\n" + sig_line + "\n" + line(good_signature, 3) + "\n",
        "untrusted comment: x\n" + sig_line + "\nuntrusted comment: y\n" + line(good_signature, 3) +
            "\n"}) {
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
  }
  // Key and signature are both good here, so the absent file is the one reason left to fail.
  EXPECT_FALSE(verify_minisign_file(dir_ / "missing", key(keys_),
                                    *parse_minisign_signature(good_signature)));
}

}  // namespace
}  // namespace corvane::platform
