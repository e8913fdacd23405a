/*
 * Checks that the embedded front end comes back decompressed by exact path, with the right MIME
 * type, and that unknown paths and damaged bodies yield nothing. Lookups go through the function
 * object that embedded_page_assets makes from a list of assets, while the last test hands the
 * compressed bytes to brotli_decompress directly.
 */
#include "platform/embedded_assets.hpp"

#include <gtest/gtest.h>

#include <string>

#include "lib/frontend_assets.hpp"

namespace corvane::platform {
namespace {

TEST(EmbeddedAssets, ServeTheBuiltFrontEndDecompressed) {
  PageAssets assets = embedded_page_assets(lib::frontend_assets());
  auto index = assets("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime_type, "text/html");
  EXPECT_NE(index->body.find("<title>Corvane</title>"), std::string::npos);
  EXPECT_NE(index->body.find("<div id=\"root\"></div>"), std::string::npos);
  for (const EmbeddedAsset& asset : lib::frontend_assets()) {
    auto file = assets(asset.path);
    ASSERT_TRUE(file) << asset.path;
    EXPECT_FALSE(file->body.empty()) << asset.path;
    if (asset.path.ends_with(".js") || asset.path.ends_with(".css")) {
      // The page refers to its script and style sheet relative to itself.
      EXPECT_NE(index->body.find("./" + std::string(asset.path.substr(1))), std::string::npos)
          << asset.path;
    }
    if (asset.path.ends_with(".ttf")) {
      EXPECT_EQ(file->mime_type, "font/ttf");
      // The length of 4 is passed because the signature starts with a zero byte, where a plain C
      // string would end.
      EXPECT_EQ(file->body.substr(0, 4), std::string("\0\1\0\0", 4)) << "a TrueType font";
      EXPECT_NE(file->body.find("fvar"), std::string::npos) << "a variable font";
    }
  }
  EXPECT_NE(assets("/licenses/Nunito-OFL.txt")->body.find("SIL Open Font License"),
            std::string::npos);
}

TEST(EmbeddedAssets, FindNothingForOtherPathsOrABrokenBody) {
  PageAssets assets = embedded_page_assets(lib::frontend_assets());
  for (const char* path : {"/", "index.html", "/INDEX.HTML", "/index.html/", "/assets/", ""}) {
    EXPECT_FALSE(assets(path)) << path;
  }
  // The path is one that would be found, so only the unreadable body can make this lookup fail.
  static const EmbeddedAsset broken[] = {{"/index.html", "not brotli at all"}};
  EXPECT_FALSE(embedded_page_assets(broken)("/index.html"));
}

TEST(EmbeddedAssets, BrotliRefusesTruncatedAndTrailingBytes) {
  const EmbeddedAsset& first = lib::frontend_assets().front();
  ASSERT_TRUE(brotli_decompress(first.brotli));
  // One byte short leaves the stream unfinished, one byte more leaves input behind its end; both
  // are refused instead of returning what was decoded.
  EXPECT_FALSE(brotli_decompress(first.brotli.substr(0, first.brotli.size() - 1)));
  EXPECT_FALSE(brotli_decompress(std::string(first.brotli) + "x"));
}

}  // namespace
}  // namespace corvane::platform
