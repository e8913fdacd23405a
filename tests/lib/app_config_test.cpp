#include "lib/app_config.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lib/bundle_icons.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/png_header.hpp"
#include "platform/shell_commands.hpp"

namespace corvane::lib {
namespace {

TEST(AppConfig, BuiltOnItsOwnThreadWithTheBuiltInFrontEnd) {
  auto config = build_app_config_on_own_thread(frontend_assets());
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->identity.product_name, "Corvane");
  EXPECT_EQ(config->identity.version, "0.2.11");
  // The build's own version is the one the program states.
  EXPECT_STREQ(CORVANE_VERSION, "0.2.11");
  EXPECT_EQ(config->identity.package_name, "corvane");
  EXPECT_EQ(config->content_security_policy,
            "default-src 'self'; connect-src 'none'; img-src 'self' asset: data:; style-src "
            "'self' 'unsafe-inline'; script-src 'self'");
  EXPECT_EQ(config->default_window_icon_rgba.size(), 4096u);
  // Each of the shell's own commands is granted, once, and nothing else is.
  EXPECT_EQ(config->permissions.command_count(), std::size(platform::kShellCommands));
  // The update source is the build's (none by default): an address and a key, or neither.
  EXPECT_LE(config->updater.endpoints.size(), 1u);
  EXPECT_EQ(config->updater.endpoints.empty(), config->updater.pubkey.empty());
  EXPECT_EQ(config->frontend.size(), 5u);
  EXPECT_TRUE(config->dev_url.empty()) << "only a development-server build loads another page";
}

// Every icon the configuration lists is built in from the repository's file of that name, a PNG
// of the size its name says; the tray shows the 32 x 32 one.
TEST(AppConfig, TheBundleIconsAreTheFilesTheyNameAtTheirSizes) {
  auto config = build_app_config(frontend_assets());
  ASSERT_TRUE(config) << config.error();
  const std::map<std::string, std::uint32_t> sides = {
      {"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  ASSERT_EQ(config->bundle_icons.size(), sides.size());
  const std::filesystem::path source = std::filesystem::path(CORVANE_FIXTURES_DIR) / ".." / "..";
  for (const std::string& path : config->bundle_icons) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(sides.count(path)) << "not a bundle icon";
    std::ifstream file(source / path, std::ios::binary);
    ASSERT_TRUE(file) << "no such file in the repository";
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(std::string(bundle_icon_png(path)), bytes) << "the built-in copy differs";
    auto header = platform::read_png_header(bytes);
    ASSERT_TRUE(header) << "not a PNG";
    EXPECT_EQ(header->width, sides.at(path));
    EXPECT_EQ(header->height, sides.at(path));
    EXPECT_EQ(header->color_type, platform::kPngColorRgba);
  }
  EXPECT_EQ(tray_icon_png(), bundle_icon_png("icons/32x32.png"));
  EXPECT_TRUE(bundle_icon_png("icons/icon.icns").empty());
}

TEST(AppConfig, GrantsTheUpdaterAndRestartToTheHubAloneAndExitToNobody) {
  auto config = build_app_config(frontend_assets());
  ASSERT_TRUE(config) << config.error();
  const auto& permissions = config->permissions;
  struct Case {
    std::string command;
    std::vector<std::string> allowed;
  };
  const std::vector<std::string> all = {"bar", "hub", "notetaker", "scratchpad"};
  const std::vector<Case> cases = {
      {"shell:updater.check", {"hub"}},
      {"shell:updater.download_and_install", {"hub"}},
      {"shell:process.restart", {"hub"}},
      {"shell:event.listen", all},
      {"shell:event.unlisten", all},
      {"shell:window.start_dragging", all},
      {"shell:resources.close", all},
      {"shell:process.exit", {}},
      // The shell has no such commands: nobody is granted them.
      {"shell:updater.download", {}},
      {"shell:updater.install", {}},
      {"shell:event.emit", {}},
      {"shell:window.toggle_maximize", {}},
      {"shell:menu.new", {}},
      {"shell:global_shortcut.register", {}},
      {"shell:window.set_position", {}},
      {"shell:window.create", {}},
      {"shell:app.hide", {}},
      {"get_snapshot", {}},  // the application's own commands are not the shell's
  };
  for (const Case& c : cases) {
    for (const std::string& window : all) {
      bool expected = std::find(c.allowed.begin(), c.allowed.end(), window) != c.allowed.end();
      EXPECT_EQ(permissions.allows(window, c.command), expected) << c.command << " in " << window;
    }
    EXPECT_FALSE(permissions.allows("settings", c.command)) << "an unknown window";
  }
}

// A build without an update source has none, rather than a made-up host that answers nobody;
// one that names a source names a whole one.
TEST(AppConfig, TheUpdateSourceIsWholeOrAbsent) {
  const std::string key(152, 'A');
  auto none = update_source("", "");
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->endpoints.empty());
  EXPECT_TRUE(none->pubkey.empty());
  auto named = update_source("https://updates.example.org/linux/latest.json", key);
  ASSERT_TRUE(named) << named.error();
  EXPECT_EQ(named->endpoints,
            std::vector<std::string>{"https://updates.example.org/linux/latest.json"});
  EXPECT_EQ(named->pubkey, key);
  struct Case {
    const char* endpoint;
    std::string pubkey;
  } refused[] = {
      {"https://updates.example.org/latest.json", ""},
      {"", key},
      {"http://updates.example.org/latest.json", key},
      {"https://", key},
      {"https://updates.example.org/latest.json?arch={{arch}}", key},
      {"https://updates.example.org/latest.json", std::string(151, 'A')},
      {"https://updates.example.org/latest.json", std::string(151, 'A') + "!"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(std::string(c.endpoint) + " / " + c.pubkey);
    EXPECT_FALSE(update_source(c.endpoint, c.pubkey));
  }
}

TEST(AppConfig, RefusesAFrontEndThatIsNotTheFiveFiles) {
  std::vector<platform::EmbeddedAsset> assets(frontend_assets().begin(), frontend_assets().end());
  assets.pop_back();
  EXPECT_FALSE(build_app_config(assets));
  assets.assign(frontend_assets().begin(), frontend_assets().end());
  assets.push_back({"/assets/extra.js", ""});
  EXPECT_FALSE(build_app_config(assets));
}

}  // namespace
}  // namespace corvane::lib
