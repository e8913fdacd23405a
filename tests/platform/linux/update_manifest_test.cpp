// The update manifest and the version order that decides whether its release is newer.
#include "platform/linux/update_manifest.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace corvane::platform {
namespace {

// Returns what compare_versions gives, whose sign is all the callers rely on: negative when `a`
// ranks below `b`. A string that does not parse records a failure and yields 0, so neither result
// is dereferenced without a value.
int order(const char* a, const char* b) {
  auto x = parse_semantic_version(a);
  auto y = parse_semantic_version(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  return x && y ? compare_versions(*x, *y) : 0;
}

TEST(UpdateManifest, VersionsFollowSemanticVersioningPrecedence) {
  // Each pair in ascending order, then equal pairs.
  const char* ascending[][2] = {
      {"0.2.11", "0.2.12"},
      {"0.2.11", "0.10.0"},
      {"0.9.9", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"0.2.11", "0.2.12-beta"},
      {"2.0.0", "10.0.0"},
  };
  // Both directions are asked, so a comparison that ignored its argument order would fail. Numeric
  // parts must compare as numbers: as text, "11" would sort before "2" and put beta.11 below
  // beta.2, and 0.10.0 below 0.2.11.
  for (auto& [low, high] : ascending) {
    EXPECT_LT(order(low, high), 0) << low << " < " << high;
    EXPECT_GT(order(high, low), 0) << high << " > " << low;
  }
  EXPECT_EQ(order("0.2.11", "0.2.11"), 0);
  // Build metadata after the plus takes no part in the order, so two different strings compare
  // equal here.
  EXPECT_EQ(order("0.2.11+build.5", "0.2.11"), 0);
  // The parser takes exactly three numbers and refuses what is nearly right: a leading "v", a
  // leading zero (also in a numeric pre-release part such as "01"), an empty part after "-", "+"
  // or between dots, and a trailing space. The last major number has twenty digits and exceeds the
  // largest unsigned 64-bit value.
  for (const char* bad : {"", "0.2", "0.2.11.1", "v0.2.12", "01.2.3", "1.2.3-", "1.2.3-01",
                          "1.2.3-a..b", "1.2.3+", "1.2.x", "1.2.3 ", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

// Higher precedence alone does not make an update: 0.3.0-rc.1 ranks above 0.2.11 but is not
// offered to that release, while 0.3.0-rc.2 is offered to someone already running 0.3.0-rc.1. A
// release still replaces its own candidate.
TEST(UpdateManifest, AnUpdateIsNewerAndAPreReleaseOnlyOverAPreRelease) {
  struct Case {
    const char* offered;
    const char* running;
    bool update;
  } cases[] = {
      {"0.3.0", "0.2.11", true},           {"0.2.11", "0.2.11", false},
      {"0.2.10", "0.2.11", false},         {"0.3.0-rc.1", "0.2.11", false},
      {"0.3.0-rc.2", "0.3.0-rc.1", true},  {"0.3.0", "0.3.0-rc.1", true},
      {"0.3.0-rc.1", "0.3.0-rc.1", false}, {"0.4.0-alpha", "0.3.0-rc.1", true},
      {"0.3.0+build.2", "0.3.0", false},
  };
  for (const auto& c : cases) {
    // Both versions are dereferenced unchecked, so a new row must hold strings that parse.
    EXPECT_EQ(is_update_of(*parse_semantic_version(c.offered), *parse_semantic_version(c.running)),
              c.update)
        << c.offered << " over " << c.running;
  }
}

TEST(UpdateManifest, ReadsThePackageOfItsPlatform) {
  // The manifest carries the signature as base64 of its whole text. The base64 alphabet has no
  // quote or backslash, so the result can be spliced into the JSON unescaped, and the offer below
  // must hold the decoded text with its newlines.
  const std::string signature = base64::encode("untrusted comment: x\nline\n");
  const std::string text =
      R"({"version":"0.3.0","notes":"Faster","pub_date":"2026-12-01T00:00:00Z",)"
      R"("platforms":{"linux-x86_64":{"url":"https://h/p.tar.gz","signature":")" +
      signature + R"("},"darwin-aarch64":{"url":"https://h/m","signature":""}}})";
  // The platform key picks the entry, so nothing of the darwin package may appear in the offer.
  // The manifest gives no size, hence the nullopt at the end.
  auto offer = read_update_manifest(text, "linux-x86_64");
  ASSERT_TRUE(offer) << offer.error();
  EXPECT_EQ(*offer, (UpdateOffer{"0.3.0", "Faster", "2026-12-01T00:00:00Z", "https://h/p.tar.gz",
                                 "untrusted comment: x\nline\n", std::nullopt}));
  // Notes may be null and the publication date may be absent; notes of another type are refused,
  // as a later test shows.
  EXPECT_TRUE(read_update_manifest(R"({"version":"1.0.0","notes":null,"platforms":{"p":)"
                                   R"({"url":"https://h/x","signature":""}}})",
                                   "p"));
  // This size is 2^64 - 1. A signed 64-bit integer cannot hold it and a double would round it to
  // 2^64, so it comes back exact only if read as an unsigned integer.
  auto sized =
      read_update_manifest(R"({"version":"1.0.0","platforms":{"p":)"
                           R"({"url":"https://h/x","signature":"","size":18446744073709551615}}})",
                           "p");
  ASSERT_TRUE(sized) << sized.error();
  EXPECT_EQ(sized->size, std::optional<std::uint64_t>(18446744073709551615u));
}

// The comment is split at tabs, and a field counts only if it starts with "version:". So "file:x
// version:0.3.0" is one file field, and the number inside a file name is ignored. Two version
// fields give no answer even when they agree, and the value must itself parse as a version.
TEST(UpdateManifest, ReadsTheVersionASignatureNames) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  } cases[] = {
      {"timestamp:1765000000\tfile:corvane.tar.gz\tversion:0.3.0", "0.3.0"},
      {"version:1.2.3-rc.1+build.5", "1.2.3-rc.1+build.5"},
      {"timestamp:1765000000\tfile:corvane-0.3.0.tar.gz\thashed", std::nullopt},
      {"version:0.3.0\tversion:0.3.0", std::nullopt},
      {"version:0.3.0\tversion:0.2.0", std::nullopt},
      {"version:0.3", std::nullopt},
      {"version: 0.3.0", std::nullopt},
      {"file:x version:0.3.0", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signed_package_version(c.comment), c.version) << c.comment;
  }
}

// The same field rules apply to the platform: position does not matter, a space does not separate
// fields, and a repeated field gives no answer even with equal values.
TEST(UpdateManifest, ReadsThePlatformASignatureNames) {
  struct Case {
    const char* comment;
    std::optional<std::string> platform;
  } cases[] = {
      {"timestamp:1\tfile:c.tar.gz\tversion:0.3.0\tplatform:linux-x86_64", "linux-x86_64"},
      {"platform:linux-aarch64\tversion:0.3.0", "linux-aarch64"},
      {"version:0.3.0", std::nullopt},
      {"platform:", std::nullopt},
      {"platform:linux-x86_64\tplatform:linux-x86_64", std::nullopt},
      {"platform:linux-x86_64\tplatform:linux-aarch64", std::nullopt},
      {"file:x platform:linux-x86_64", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(signed_package_platform(c.comment), c.platform) << c.comment;
  }
}

// The error column is a fragment of the message and pins which check refused the manifest. The
// rows also fix an order: "no version" and "notes not text" have no package for "p" either, yet
// must be refused for the version and the notes. A duplicate member fails as JSON, so neither
// value is silently chosen.
TEST(UpdateManifest, RefusesManifestsItCannotTrust) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"not JSON", "{", "not JSON"},
      {"not an object", "[]", "not an object"},
      {"duplicate member", R"({"version":"1.0.0","version":"2.0.0","platforms":{}})", "not JSON"},
      {"no version", R"({"platforms":{}})", "semantic"},
      {"bad version", R"({"version":"latest","platforms":{}})", "semantic"},
      {"notes not text", R"({"version":"1.0.0","notes":3,"platforms":{}})", "\"notes\""},
      {"no platforms", R"({"version":"1.0.0"})", "no \"platforms\""},
      {"other platform only",
       R"({"version":"1.0.0","platforms":{"q":{"url":"https://h","signature":""}}})",
       "no package for p"},
      {"plain http", R"({"version":"1.0.0","platforms":{"p":{"url":"http://h/x","signature":""}}})",
       "HTTPS"},
      {"no signature", R"({"version":"1.0.0","platforms":{"p":{"url":"https://h/x"}}})",
       "no \"signature\""},
      {"signature not base64",
       R"({"version":"1.0.0","platforms":{"p":{"url":"https://h/x","signature":"@@"}}})",
       "not base64"},
      {"size not a number",
       R"({"version":"1.0.0","platforms":{"p":{"url":"https://h/x","signature":"","size":"9"}}})",
       "\"size\" is not a positive whole number"},
      {"negative size",
       R"({"version":"1.0.0","platforms":{"p":{"url":"https://h/x","signature":"","size":-1}}})",
       "\"size\""},
      {"zero size",
       R"({"version":"1.0.0","platforms":{"p":{"url":"https://h/x","signature":"","size":0}}})",
       "\"size\""},
      {"fractional size",
       R"({"version":"1.0.0","platforms":{"p":{"url":"https://h/x","signature":"","size":1.5}}})",
       "\"size\""},
  };
  for (const auto& c : cases) {
    auto offer = read_update_manifest(c.text, "p");
    // Stops the test when a manifest is accepted, because the next line reads an error that exists
    // only after a refusal.
    ASSERT_FALSE(offer) << c.name;
    EXPECT_NE(offer.error().find(c.error), std::string::npos) << c.name << ": " << offer.error();
  }
}

}  // namespace
}  // namespace corvane::platform
