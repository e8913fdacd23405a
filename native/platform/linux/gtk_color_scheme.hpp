// The windows' colour scheme under GTK: the toolkit's gtk-application-prefer-dark-theme, which
// GTK's own widgets follow and which WebKitGTK turns into the pages' prefers-color-scheme, live,
// in every window.
//
// Light and dark set it. "system" follows the desktop's scheme: the key "color-scheme" of the
// schema "org.gnome.desktop.interface" ("prefer-dark", "prefer-light"), watched for changes,
// where that schema is installed; where it says nothing ("default", or no schema), the value the
// toolkit had from the desktop before the first choice.
//
// The changes are posted to the main thread through `post` (the shell's); one that cannot be
// posted any more (the loop has ended) is dropped. Without a display nothing changes.
#pragma once

#include <functional>
#include <memory>

#include "platform/color_scheme.hpp"

namespace corvane::platform {

class GtkColorScheme final : public ColorScheme {
 public:
  using Post = std::function<bool(std::function<void()>)>;
  explicit GtkColorScheme(Post post);
  ~GtkColorScheme() override;

  void apply(ColorSchemeChoice choice) override;

  struct State;

 private:
  Post post_;
  std::shared_ptr<State> state_;  // used on the main thread only
};

}  // namespace corvane::platform
