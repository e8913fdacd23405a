// The X11 CLIPBOARD through GTK, on the main thread.
//
// An X11 clipboard holds one item: its representations are the owner's targets. Writing makes us
// the owner and serves every representation under its own target; a plain-text representation
// is also served under the usual text targets (UTF8_STRING, STRING, TEXT, ...) that are not given
// explicitly, and the marker types become "x-kde-passwordManagerHint" = "secret", which Linux
// clipboard managers honour by neither recording nor showing the item; an item without them may
// be kept by a clipboard manager after the program ends. GTK does large (INCR)
// transfers both ways. Reading asks the current owner for its targets and then for each one's
// data, each with a bounded wait, so that an owner that does not answer cannot hold us up.
//
// Threads: every method may be called from any thread; the work runs on the main thread (which
// must run the default GLib main context), waiting for it there. Not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/main_thread.hpp"

typedef struct _GdkAtom* GdkAtom;

namespace corvane::platform {

class X11Session;

inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

class X11Clipboard {
 public:
  X11Clipboard(std::shared_ptr<MainThread> main, X11Session& session);
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  ClipboardListing listing();
  std::optional<std::vector<std::uint8_t>> data(std::string_view type);
  bool replace(const std::vector<ClipboardItem>& items);
  // Serves what we wrote to the CLIPBOARD under PRIMARY too, for applications that paste the
  // selection; false when the CLIPBOARD is no longer ours.
  bool mirror_to_primary();
  // How many times another application (or we) asked for the content we serve.
  std::uint64_t reads() const;

  struct State;
  struct Served;

  // How long one read waits for the owner's answer.
  static constexpr std::chrono::milliseconds kTargetsWait{500};
  static constexpr std::chrono::milliseconds kDataWait{1000};

 private:
  // On the main thread: owns `selection` with `item`.
  bool offer(GdkAtom selection, const ClipboardItem& item);

  std::shared_ptr<MainThread> main_;
  X11Session& session_;
  std::shared_ptr<State> state_;
};

// Frames of image data as gdk-pixbuf decodes it; 0 when it cannot be decoded completely.
int decoded_frame_count(std::span<const std::uint8_t> data);

}  // namespace corvane::platform
