// The key functions of the platform's interfaces: each interface's destructor, its first
// out-of-line virtual member, is defined here once, so that the interface's type information and
// virtual table live in the interfaces' library and every implementation's library (the
// simulated ones as well as this system's) uses that one. A new interface adds its line here.
#include "platform/app_loop.hpp"
#include "platform/color_scheme.hpp"
#include "platform/function_key_tap.hpp"
#include "platform/global_shortcuts.hpp"
#include "platform/https_client.hpp"
#include "platform/language_model.hpp"
#include "platform/login_item.hpp"
#include "platform/menus_and_tray.hpp"
#include "platform/opener.hpp"
#include "platform/sound_player.hpp"
#include "platform/speech_recognizer.hpp"
#include "platform/system_permissions.hpp"
#include "platform/updater.hpp"
#include "platform/wake_notice.hpp"
#include "platform/web_windows.hpp"
#include "platform/window_events.hpp"

namespace corvane::platform {

AppLoop::~AppLoop() = default;
ColorScheme::~ColorScheme() = default;
EventTap::~EventTap() = default;
FunctionKeyTap::~FunctionKeyTap() = default;
GlobalShortcuts::~GlobalShortcuts() = default;
HttpsClient::~HttpsClient() = default;
LanguageModel::~LanguageModel() = default;
LoginItem::~LoginItem() = default;
MenusAndTray::~MenusAndTray() = default;
Opener::~Opener() = default;
SoundPlayer::~SoundPlayer() = default;
SpeechRecognizer::~SpeechRecognizer() = default;
SystemPermissions::~SystemPermissions() = default;
Updater::~Updater() = default;
WakeNotice::~WakeNotice() = default;
WebWindows::~WebWindows() = default;
WindowEvents::~WindowEvents() = default;

}  // namespace corvane::platform
