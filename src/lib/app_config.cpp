#include "lib/app_config.hpp"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lib/app_identity.hpp"
#include "lib/bundle_icons.hpp"

namespace corvane::lib {
namespace {

constexpr std::size_t kConfigStackBytes = 8 * 1024 * 1024;
constexpr std::size_t kShellCommandCount = 98;
constexpr int kIconSide = 32;

// Every window may call these groups; the updater and the restart are the hub's alone. Nothing
// else of the shell is granted: not exit, not the global shortcuts (the core registers those),
// not the window and web view setters, not window creation.
std::vector<platform::ShellCommandGrant> shell_command_grants() {
  const std::vector<std::string> all = {"bar", "hub", "notetaker", "scratchpad"};
  const std::vector<std::string> hub = {"hub"};
  return {
      {"application",
       {"app.bundle_type", "app.identifier", "app.name", "app.version", "app.shell_version",
        "app.supports_multiple_windows", "app.register_listener", "app.remove_listener"},
       all},
      {"events", {"event.emit", "event.emit_to", "event.listen", "event.unlisten"}, all},
      {"images",
       {"image.from_bytes", "image.from_path", "image.new", "image.rgba", "image.size"},
       all},
      {"menus",
       {"menu.new",
        "menu.new_item",
        "menu.create_default",
        "menu.get",
        "menu.append",
        "menu.prepend",
        "menu.insert",
        "menu.remove",
        "menu.remove_at",
        "menu.items",
        "menu.text",
        "menu.set_text",
        "menu.is_enabled",
        "menu.set_enabled",
        "menu.is_checked",
        "menu.set_checked",
        "menu.set_accelerator",
        "menu.set_icon",
        "menu.popup",
        "menu.set_as_app_menu",
        "menu.set_as_window_menu",
        "menu.set_as_help_menu"},
       all},
      {"paths",
       {"path.basename", "path.dirname", "path.extname", "path.is_absolute", "path.join",
        "path.normalize", "path.resolve", "path.resolve_directory"},
       all},
      {"resources", {"resources.close"}, all},
      {"tray",
       {"tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon",
        "tray.set_icon_as_template", "tray.set_menu", "tray.set_title", "tray.set_tooltip",
        "tray.set_visible", "tray.set_show_menu_on_left_click", "tray.set_menu_on_left_click",
        "tray.set_temp_dir_path"},
       all},
      {"web views",
       {"webview.list", "webview.position", "webview.size", "webview.toggle_devtools"},
       all},
      {"windows",
       {"window.list",
        "window.available_monitors",
        "window.current_monitor",
        "window.primary_monitor",
        "window.monitor_from_point",
        "window.cursor_position",
        "window.inner_position",
        "window.outer_position",
        "window.inner_size",
        "window.outer_size",
        "window.scale_factor",
        "window.title",
        "window.theme",
        "window.is_focused",
        "window.is_visible",
        "window.is_minimized",
        "window.is_maximized",
        "window.is_fullscreen",
        "window.is_decorated",
        "window.is_resizable",
        "window.is_closable",
        "window.is_minimizable",
        "window.is_maximizable",
        "window.is_enabled",
        "window.is_always_on_top",
        "window.activity_name",
        "window.scene_identifier",
        "window.start_dragging",
        "window.toggle_maximize"},
       all},
      {"process", {"process.restart"}, hub},
      {"updater",
       {"updater.check", "updater.download", "updater.download_and_install", "updater.install"},
       hub},
  };
}

// A filled disc in the application's colour on a transparent ground.
std::string default_window_icon() {
  std::string pixels(kIconSide * kIconSide * 4, '\0');
  const double centre = (kIconSide - 1) / 2.0;
  for (int y = 0; y < kIconSide; ++y) {
    for (int x = 0; x < kIconSide; ++x) {
      double dx = x - centre;
      double dy = y - centre;
      if (dx * dx + dy * dy > 15.0 * 15.0) continue;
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
  auto has = [&](auto predicate) {
    return std::count_if(frontend.begin(), frontend.end(), predicate) == 1;
  };
  auto asset = [](std::string_view extension) {
    return [extension](const platform::EmbeddedAsset& a) {
      return a.path.starts_with("/assets/") && a.path.ends_with(extension);
    };
  };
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
  if (endpoint.empty() || pubkey.empty()) {
    return unexpected(std::string("the update source needs both its address and its key"));
  }
  if (!endpoint.starts_with("https://") || endpoint.size() == 8 ||
      endpoint.find_first_of("?#{}") != std::string_view::npos) {
    return unexpected("the update address " + std::string(endpoint) +
                      " is not an HTTPS address without a query");
  }
  constexpr std::size_t kPubkeyChars = 152;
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
  config.permissions = platform::ShellPermissions(shell_command_grants());
  if (config.permissions.command_count() != kShellCommandCount) {
    return unexpected("the shell's permission table lists " +
                      std::to_string(config.permissions.command_count()) + " commands, not 98");
  }
  return config;
}

expected<AppConfig, std::string> build_app_config_on_own_thread(
    std::span<const platform::EmbeddedAsset> frontend) {
  struct Job {
    std::span<const platform::EmbeddedAsset> frontend;
    std::optional<expected<AppConfig, std::string>> result;
  } job{frontend, std::nullopt};
  pthread_attr_t attr;
  if (int error = pthread_attr_init(&attr)) return unexpected(std::string(std::strerror(error)));
  int error = pthread_attr_setstacksize(&attr, kConfigStackBytes);
  pthread_t thread;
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
  pthread_attr_destroy(&attr);
  if (error) {
    // Without its thread there is no configuration and nothing to report it to.
    std::fprintf(stderr, "Corvane: the configuration's thread could not be created: %s\n",
                 std::strerror(error));
    std::abort();
  }
  pthread_join(thread, nullptr);
  return std::move(*job.result);
}

}  // namespace corvane::lib
