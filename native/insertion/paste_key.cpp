#include "insertion/paste_key.hpp"

#include <atomic>

namespace corvane::native {
namespace {

// Key codes to scan: wide enough for every platform's codes of ordinary keys.
constexpr std::uint16_t kKeyCodeCount = 256;
constexpr std::int32_t kNotComputed = -1;

std::atomic<std::int32_t> computed_code{kNotComputed};
// The installation that was initialised; touched on the main thread only.
std::uint64_t initialized_installation = 0;

}  // namespace

std::uint16_t compute_paste_key_code(platform::Desktop& desktop) {
  for (std::uint16_t code = 0; code < kKeyCodeCount; ++code) {
    auto characters = desktop.key_characters_with_paste_modifier(code);
    if (characters && characters->size() == 1 &&
        ((*characters)[0] == u'v' || (*characters)[0] == u'V')) {
      return code;
    }
  }
  return desktop.default_paste_key_code();
}

std::uint16_t paste_key_code(platform::Desktop& desktop) {
  std::int32_t code = computed_code.load();
  return code == kNotComputed ? desktop.default_paste_key_code() : static_cast<std::uint16_t>(code);
}

void initialize_paste_key(const platform::Platform& services) {
  if (!services.desktop || !services.main_thread) return;
  platform::MainThread& main = *services.main_thread;
  if (!main.is_current()) {
    main.post([] { initialize_paste_key(platform::installed_platform()); });
    return;
  }
  std::uint64_t installation = platform::platform_installation();
  if (initialized_installation == installation) return;
  initialized_installation = installation;
  // The handler runs on the main thread; it asks the desktop installed at that time.
  services.desktop->set_keyboard_layout_handler([] {
    auto current = platform::installed_platform();
    if (current.desktop) computed_code.store(compute_paste_key_code(*current.desktop));
  });
  computed_code.store(compute_paste_key_code(*services.desktop));
}

}  // namespace corvane::native
