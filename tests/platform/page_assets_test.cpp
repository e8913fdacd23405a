/*
 * Checks the lookup of page files under a root directory, which answers a request path with a body
 * and type or with nothing, and the reading of a PNG's leading bytes. The lookup tests build their
 * files in a temporary directory first and then call the function directory_page_assets returned.
 * The PNG test derives its bad inputs from one good header.
 */
#include "platform/page_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../support/temp_dir.hpp"
#include "platform/png_header.hpp"

namespace corvane::platform {
namespace {

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PageAssets, ServesFilesUnderTheRootWithTheirTypes) {
  testing::TempDir dir;
  write(dir / "site/index.html", "<p>hi</p>");
  write(dir / "site/assets/app.js", "export {};");
  auto assets = directory_page_assets(dir / "site");
  auto page = assets("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_EQ(page->body, "<p>hi</p>");
  auto script = assets("/assets/app.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->mime_type, "text/javascript");
  EXPECT_EQ(mime_type_for("/font.woff2"), "font/woff2");
  EXPECT_EQ(mime_type_for("/blob.bin"), "application/octet-stream");
}

TEST(PageAssets, NothingOutsideTheRootOrThroughALinkIsFound) {
  testing::TempDir dir;
  write(dir / "secret.txt", "secret");
  write(dir / "site/index.html", "page");
  std::filesystem::create_directories(dir / "site/sub");
  std::filesystem::create_symlink(dir / "secret.txt", dir / "site/link.txt");
  std::filesystem::create_directory_symlink(dir.path(), dir / "site/up");
  auto assets = directory_page_assets(dir / "site");
  // Some of these would reach an existing file if the path were normalized, such as
  // "/./index.html" and "//index.html"; they are refused all the same.
  for (const char* path :
       {"/../secret.txt", "/sub/../../secret.txt", "/./index.html", "//index.html", "index.html",
        "/link.txt", "/up/secret.txt", "/sub", "/", "/missing.html", "/sub\\..\\index.html"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(assets(path));
  }
  // The explicit length of 13 keeps the null byte and the "x" after it; read as a C string, the
  // path would end at the existing "/index.html".
  EXPECT_FALSE(assets(std::string_view("/index.html\0x", 13)));
}

TEST(PngHeader, ReadsSizeAndFormatAndRefusesOtherFiles) {
  // 29 bytes reach from the signature through the last IHDR field, so the 28 bytes tried below are
  // one too few.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x20\0\0\0\x10\x08\x06\0\0\0", 29);
  auto header = read_png_header(png);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 32u);
  EXPECT_EQ(header->height, 16u);
  EXPECT_EQ(header->bit_depth, 8);
  EXPECT_EQ(header->color_type, kPngColorRgba);
  EXPECT_FALSE(read_png_header(png.substr(0, 28)));
  EXPECT_FALSE(read_png_header("GIF89a" + png.substr(6)));
  std::string empty_size = png;
  // Byte 19 is the lowest byte of the width, so 32 becomes 0, and an image without width is
  // refused.
  empty_size[19] = '\0';
  EXPECT_FALSE(read_png_header(empty_size));
}

}  // namespace
}  // namespace corvane::platform
