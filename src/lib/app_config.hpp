// The application's configuration: its identity, its front end and the page's protection, its
// icons, the updater's settings and which window may call which of the shell's own commands.
// All of it is fixed when the program is built; nothing in it is a user setting.
//
// The start builds it once, on a thread of its own, before anything else of the application
// exists, and hands it to the shell; nothing changes it afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "platform/embedded_assets.hpp"
#include "platform/shell_permissions.hpp"

namespace corvane::lib {

struct AppIdentity {
  std::string product_name;  // also the page title
  std::string version;       // what the updater compares the server's version with
  std::string identifier;    // reverse-domain: names the data directory
  std::string description;
  std::string package_name;  // lower case
};

// A build names its update source at configure time (CORVANE_UPDATE_ENDPOINT and
// CORVANE_UPDATE_PUBKEY). A build that names none has no endpoint and no key: its updater
// answers every check "not set up" and asks no server anything.
struct UpdaterSettings {
  std::vector<std::string> endpoints;  // one HTTPS URL of the update manifest, or none
  std::string pubkey;  // base64 of the minisign public-key file that signs the packages
};

// The update source of `endpoint` and `pubkey` as a build names them: both empty for none, or an
// HTTPS address without a query and the 152-character key. The error names what is wrong.
expected<UpdaterSettings, std::string> update_source(std::string_view endpoint,
                                                     std::string_view pubkey);

struct AppConfig {
  AppIdentity identity;
  // The front end's build output: path to Brotli-compressed body, five entries.
  std::span<const platform::EmbeddedAsset> frontend;
  // Only in a development build (configured with CORVANE_DEV_SERVER): the front end's
  // development server on the loopback interface, from which the windows load the page instead.
  // Empty in every other build.
  std::string dev_url;
  std::string scheme;
  std::string content_security_policy;
  std::vector<std::string> bundle_icons;  // paths of the built-in icons (lib/bundle_icons.hpp)
  std::string default_window_icon_rgba;   // 32 x 32 pixels, 4 bytes each
  UpdaterSettings updater;
  platform::ShellPermissions permissions;
};

// Builds the configuration and checks what the build could get wrong (the front end's files,
// the icon's size, a shell command that no window is granted); the error names what is wrong.
expected<AppConfig, std::string> build_app_config(
    std::span<const platform::EmbeddedAsset> frontend);

// build_app_config on a thread of its own with an 8 MiB stack, waited for; the process aborts when
// that thread cannot be created.
expected<AppConfig, std::string> build_app_config_on_own_thread(
    std::span<const platform::EmbeddedAsset> frontend);

}  // namespace corvane::lib
