/*
 * Assembles one configuration value from constants fixed at build time and the embedded front-end
 * files, and refuses a set of parts that does not fit together. The entry point for the start runs
 * the builder on a separate thread and waits for it. The builder checks the front end first, then
 * fills in identity, page settings, icons, update source and window permissions. The first failed
 * check ends the work, and its text travels back as the error. The two threads share only a job
 * record on the caller's stack, which the join keeps alive long enough.
 */
#include "lib/app_config.hpp"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "lib/app_identity.hpp"
#include "lib/bundle_icons.hpp"
#include "platform/shell_commands.hpp"

namespace corvane::lib {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
// The disc's radius in default_window_icon is written separately and has to change along with this
// size.
constexpr int kIconSide = 32;

// Every window may listen to events, move its own window and close a resource handle; the updater
// and the restart are the hub's alone. The shell has nothing else a page may call (no exit, no
// global shortcuts: the core registers those; no window setters, no window creation).
platform::ShellPermissions shell_permissions() {
  // A shell command whose group is not listed here lowers the granted count, which
  // build_app_config compares with kShellCommands.
  const std::vector<std::string> all = {"bar", "hub", "notetaker", "scratchpad"};
  const std::vector<std::string> hub = {"hub"};
  return platform::grant_shell_command_groups(
      {{"events", all}, {"windows", all}, {"resources", all}, {"process", hub}, {"updater", hub}});
}

// A filled disc in the application's colour on a transparent ground.
std::string default_window_icon() {
  // 32 * 32 * 4 = 4096 zero bytes, so every pixel starts out fully transparent and the loop only
  // writes those inside the disc.
  std::string pixels(kIconSide * kIconSide * 4, '\0');
  // The centre is 15.5, between pixels 15 and 16, which keeps the disc symmetrical on an even
  // side.
  const double centre = (kIconSide - 1) / 2.0;
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      double dx = x - centre;
      double dy = y - centre;
      // Compares squared distances, so no root is needed. Pixel (1, 15) gives 210.25 + 0.25 =
      // 210.5, below 225, and is painted; pixel (0, 15) gives 240.5 and stays transparent.
      if (dx * dx + dy * dy > 15.0 * 15.0) continue;
      // Rows follow one another without padding: x = 1, y = 2 starts at byte (2 * 32 + 1) * 4 =
      // 260.
      char* pixel = &pixels[static_cast<std::size_t>((y * kIconSide + x) * 4)];
      pixel[0] = static_cast<char>(0x3b);
      pixel[1] = static_cast<char>(0x5b);
      pixel[2] = static_cast<char>(0xdb);
      pixel[3] = static_cast<char>(0xff);
    }
  }
  return pixels;
}

expected<void, std::string> check_frontend(std::span<const platform::EmbeddedAsset> frontend) {
  // Demands exactly one match, so a duplicate fails just as a missing file does.
  auto has = [&](auto predicate) {
    return std::count_if(frontend.begin(), frontend.end(), predicate) == 1;
  };
  auto asset = [](std::string_view extension) {
    // Captures the extension by copy, because the outer lambda's parameter is gone by the time the
    // predicate runs.
    return [extension](const platform::EmbeddedAsset& a) {
      return a.path.starts_with("/assets/") && a.path.ends_with(extension);
    };
  };
  // No entry can satisfy two of these tests, so with exactly five entries each one is accounted
  // for and no extra file slips in.
  if (frontend.size() != 5 ||
      !has([](const platform::EmbeddedAsset& a) { return a.path == "/index.html"; }) ||
      !has(asset(".js")) || !has(asset(".css")) || !has(asset(".ttf")) ||
      !has([](const platform::EmbeddedAsset& a) { return a.path == "/licenses/Nunito-OFL.txt"; })) {
    return unexpected(
        std::string("the built-in front end is not the page, its script, style "
                    "sheet, font and licence"));
  }
  return {};
}

}  // namespace

expected<UpdaterSettings, std::string> update_source(std::string_view endpoint,
                                                     std::string_view pubkey) {
  if (endpoint.empty() && pubkey.empty()) return UpdaterSettings{};
  // Reached only when exactly one is given; a half-named source is an error rather than a build
  // without updates.
  if (endpoint.empty() || pubkey.empty()) {
    return unexpected(std::string("the update source needs both its address and its key"));
  }
  if (!endpoint.starts_with("https://") || endpoint.size() == 8 ||
      endpoint.find_first_of("?#{}") != std::string_view::npos) {
    return unexpected("the update address " + std::string(endpoint) +
                      " is not an HTTPS address without a query");
  }
  constexpr std::size_t kPubkeyChars = 152;
  // The cast matters: std::isalnum is undefined for negative values, which a plain char may hold.
  const bool base64 = std::all_of(pubkey.begin(), pubkey.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
  });
  if (pubkey.size() != kPubkeyChars || !base64) {
    return unexpected(
        std::string("the update key is not the base64 of a minisign public-key file"));
  }
  return UpdaterSettings{{std::string(endpoint)}, std::string(pubkey)};
}

expected<AppConfig, std::string> build_app_config(
    std::span<const platform::EmbeddedAsset> frontend) {
  if (auto checked = check_frontend(frontend); !checked) return unexpected(checked.error());
  AppConfig config;
  config.identity = {std::string(kProductName), CORVANE_VERSION, std::string(kBundleIdentifier),
                     "Private local voice typing for Corvane", "corvane"};
  // Only the span is stored, so the asset table must outlive the configuration.
  config.frontend = frontend;
  config.scheme = std::string(kPageScheme);
#ifdef CORVANE_DEV_SERVER
  config.dev_url = "http://127.0.0.1:1420/";
#endif
  config.content_security_policy = std::string(kContentSecurityPolicy);
  // The desktop takes PNG icons; the other systems' icon containers have no use here.
  for (const BundleIcon& icon : bundle_icons()) config.bundle_icons.emplace_back(icon.path);
  config.default_window_icon_rgba = default_window_icon();
  auto source = update_source(CORVANE_UPDATE_ENDPOINT, CORVANE_UPDATE_PUBKEY);
  if (!source) return unexpected(source.error());
  config.updater = std::move(*source);
  config.permissions = shell_permissions();
  // A command of the shell that no window may call is dead code in the shell.
  if (config.permissions.command_count() != std::size(platform::kShellCommands)) {
    return unexpected("the shell's permission table grants " +
                      std::to_string(config.permissions.command_count()) + " of its " +
                      std::to_string(std::size(platform::kShellCommands)) + " commands");
  }
  return config;
}

expected<AppConfig, std::string> build_app_config_on_own_thread(
    std::span<const platform::EmbeddedAsset> frontend) {
  // Carries the input to the thread and the outcome back; result stays empty until the thread
  // fills it.
  struct Job {
    std::span<const platform::EmbeddedAsset> frontend;
    std::optional<expected<AppConfig, std::string>> result;
  } job{frontend, std::nullopt};
  pthread_attr_t attr;
  // The pthread calls return their error number instead of setting errno, hence strerror on the
  // returned value.
  if (int error = pthread_attr_init(&attr)) return unexpected(std::string(std::strerror(error)));
  int error = pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
  // A refused stack size skips the creation, so both failures reach the single check below.
  if (!error) {
    error = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
          auto* own = static_cast<Job*>(data);
          own->result.emplace(build_app_config(own->frontend));
          return nullptr;
        },
        &job);
  }
  // The attributes matter only while the thread is created, so they are released on success and
  // failure alike.
  pthread_attr_destroy(&attr);
  if (error) {
    // Without its thread there is no configuration and nothing to report it to.
    std::fprintf(stderr, "Corvane: the configuration's thread could not be created: %s\n",
                 std::strerror(error));
    std::abort();
  }
  // Waiting here keeps job alive while the thread uses it and makes its write to result visible;
  // after the join, result holds a value.
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace corvane::lib
