/*
 * Checks the model manifest from three sides: parsing the JSON text, validating the parsed values
 * and taking the digest of the text. parse_manifest judges the form alone, so a manifest with a
 * wrong id or wrong sizes can still parse; validate_manifest and manifest_problem then judge the
 * content, and the tests hold the two to the same verdict. The negative tests start from the text
 * of the small fixture model, which is asserted to be good first, and change one thing per case.
 */
#include "model_store/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

#include "model_fixture.hpp"
#include "model_store/builtin_manifest.hpp"
#include "model_store/sha256.hpp"

namespace corvane::model_store {
namespace {

// Replaces the first occurrence alone. If `from` is missing, the expectation logs it and replace()
// then throws std::out_of_range, so a case whose search text no longer matches the fixture's
// layout cannot pass by testing the unchanged text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ModelManifest, BuiltInManifestDescribesTheApplicationModel) {
  auto manifest = parse_manifest(builtin_manifest_text());
  ASSERT_TRUE(manifest);
  EXPECT_TRUE(validate_manifest(*manifest));
  EXPECT_EQ(manifest->id, "vezarazud/rerivide-derir");
  EXPECT_EQ(manifest->revision.size(), 51u);
  EXPECT_EQ(manifest->directory, "rerivide-derir-8bit-mlx");
  EXPECT_EQ(manifest->size_bytes, 744'913'219u);
  // The five sizes add up to the 744,913,219 bytes expected above, the sum that validation
  // demands. The loop below also fixes the order of the files.
  const std::pair<const char*, std::uint64_t> expected[] = {
      {"config.json", 401'492},
      {"model.safetensors", 744'018'828},
      {"model.safetensors.index.json", 85'211},
      {"tokenizer.model", 360'916},
      {"vocab.txt", 46'772},
  };
  // Asserted rather than expected, because the loop indexes files[0] to files[4].
  ASSERT_EQ(manifest->files.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(manifest->files[i].file, expected[i].first);
    EXPECT_EQ(manifest->files[i].size_bytes, expected[i].second);
  }
  // Pretty-printed with two-space indentation.
  EXPECT_TRUE(builtin_manifest_text().starts_with("{\n  \"id\": "));
}

TEST(ModelManifest, DigestIsOverEveryByteOfTheText) {
  const std::string text(builtin_manifest_text());
  const std::string digest = manifest_digest(text);
  EXPECT_EQ(digest.size(), 64u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  // One trailing space must change the digest: it is taken over the raw text, not over the parsed
  // values. The "abc" line below is the well-known SHA-256 test vector and ties the hash to the
  // standard.
  EXPECT_NE(manifest_digest(text + " "), digest);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ModelManifest, UnreadableTexts) {
  const std::string good = testing::manifest_text_for(testing::small_model());
  ASSERT_TRUE(parse_manifest(good));
  // The replacements depend on the exact spacing of the generated text. The total, 304900, is
  // followed by a newline and the first file's 1500 by a comma, which is how each pattern hits the
  // intended sizeBytes.
  const std::string cases[] = {
      "",
      "[]",
      replaced(good, "\"directory\"", "\"folder\""),                             // missing key
      replaced(good, "\"sizeBytes\": 304900\n", "\"sizeBytes\": \"304900\"\n"),  // wrong type
      replaced(good, "\"id\": ", "\"id\": \"x\", \"id\": "),                     // repeated key
      replaced(good, "\"sizeBytes\": 1500,", "\"sizeBytes\": 1500.0,"),          // not an integer
      replaced(good, "\"sizeBytes\": 1500,", "\"sizeBytes\": -1,"),              // negative
      replaced(good, "\"file\": \"vocab.txt\", ", ""),  // file without name
      good + "x",                                       // trailing text
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_manifest(text)) << text;
  // Unknown keys are ignored.
  EXPECT_TRUE(parse_manifest(replaced(good, "\"id\": ", "\"license\": \"CC-BY-4.0\", \"id\": ")));
}

TEST(ModelManifest, ValidationRules) {
  const auto base = *parse_manifest(testing::manifest_text_for(testing::small_model()));
  ASSERT_TRUE(validate_manifest(base));
  // The lambdas capture nothing, so they convert to plain function pointers. Each one gets a fresh
  // copy of the valid base, which leaves its own change as the sole reason for a refusal.
  struct Case {
    const char* what;
    void (*change)(ModelManifest&);
  } cases[] = {
      {"another id", [](ModelManifest& m) { m.id = "vezarazud/other"; }},
      {"another revision", [](ModelManifest& m) { m.revision += "x"; }},
      {"another directory", [](ModelManifest& m) { m.directory = "x"; }},
      {"no files",
       [](ModelManifest& m) {
         m.files.clear();
         // The total is set to 0 to agree with the empty list; otherwise the sum rule would refuse
         // the manifest and hide whether an empty list is refused.
         m.size_bytes = 0;
       }},
      {"sizes do not add up", [](ModelManifest& m) { m.size_bytes += 1; }},
      {"nested name", [](ModelManifest& m) { m.files[0].file = "a/config.json"; }},
      {"dot dot", [](ModelManifest& m) { m.files[0].file = ".."; }},
      {"dot", [](ModelManifest& m) { m.files[0].file = "."; }},
      {"empty name", [](ModelManifest& m) { m.files[0].file = ""; }},
      {"backslash", [](ModelManifest& m) { m.files[0].file = "a\\b"; }},
      {"percent", [](ModelManifest& m) { m.files[0].file = "a%2fb"; }},
      {"query", [](ModelManifest& m) { m.files[0].file = "a?b"; }},
      {"fragment", [](ModelManifest& m) { m.files[0].file = "a#b"; }},
      {"control character", [](ModelManifest& m) { m.files[0].file = "a\tb"; }},
      {"delete character", [](ModelManifest& m) { m.files[0].file = "a\x7f"; }},
      {"non-ASCII", [](ModelManifest& m) { m.files[0].file = "\xc3\xa9.json"; }},
      {"short digest", [](ModelManifest& m) { m.files[0].sha256.pop_back(); }},
      {"long digest", [](ModelManifest& m) { m.files[0].sha256 += "0"; }},
      {"non-hex digest", [](ModelManifest& m) { m.files[0].sha256[3] = 'g'; }},
      {"names differing in case", [](ModelManifest& m) { m.files[4].file = "CONFIG.json"; }},
      {"size overflow",
       [](ModelManifest& m) {
         // The other four files still hold 303,400 bytes, so the true sum no longer fits in 64
         // bits and must not be taken as equal to the stated UINT64_MAX.
         m.files[0].size_bytes = UINT64_MAX;
         m.size_bytes = UINT64_MAX;
       }},
  };
  for (const auto& c : cases) {
    ModelManifest m = base;
    c.change(m);
    EXPECT_FALSE(validate_manifest(m)) << c.what;
    // The reason must be present exactly when validation fails; the unchanged base below gives no
    // reason.
    EXPECT_TRUE(manifest_problem(m)) << c.what;
  }
  EXPECT_EQ(manifest_problem(base), std::nullopt);
  ModelManifest upper = base;
  for (char& ch : upper.files[0].sha256) ch = static_cast<char>(std::toupper(ch));
  EXPECT_TRUE(validate_manifest(upper)) << "digests are case-blind";
}

// What a packager reads when the build refuses a manifest file.
TEST(ModelManifest, TheBrokenRuleIsNamed) {
  // The small model's total is 1500 + 300000 + 900 + 2000 + 500 = 304900, the number quoted in the
  // sum message. In the last case "Config.json" clashes with files[0], "config.json", and the
  // message names the later entry.
  const auto base = *parse_manifest(testing::manifest_text_for(testing::small_model()));
  struct Case {
    void (*change)(ModelManifest&);
    const char* problem;
  } cases[] = {
      {[](ModelManifest& m) { m.id = "x/y"; }, "\"id\" is not \"vezarazud/rerivide-derir\""},
      {[](ModelManifest& m) { m.size_bytes += 1; },
       "\"sizeBytes\" is 304901 but the files add up to 304900"},
      {[](ModelManifest& m) { m.files[1].sha256 = "00"; },
       "file \"model.safetensors\": \"sha256\" is not 64 hexadecimal digits"},
      {[](ModelManifest& m) { m.files[4].file = "Config.json"; },
       "file \"Config.json\": named twice (letter case aside)"},
  };
  for (const auto& c : cases) {
    ModelManifest m = base;
    c.change(m);
    // An empty optional never equals a text, so a manifest that is wrongly accepted fails here
    // too.
    EXPECT_EQ(manifest_problem(m), c.problem);
  }
}

}  // namespace
}  // namespace corvane::model_store
