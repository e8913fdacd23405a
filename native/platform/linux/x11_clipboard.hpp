// The X11 selections CLIPBOARD and PRIMARY through GTK, on the main thread.
//
// An X11 selection holds one item: its representations are the owner's targets. Writing makes us
// the owner and serves every representation under its own target; a plain-text representation
// is also served under the usual text targets (UTF8_STRING, STRING, TEXT, ...) that are not given
// explicitly, and the marker types become "x-kde-passwordManagerHint" = "secret", which Linux
// clipboard managers honour by neither recording nor showing the item; an item without them may
// be kept by a clipboard manager after the program ends. GTK does large (INCR)
// transfers both ways. Reading asks the current owner for its targets and then for each one's
// data, each with a bounded wait, so that an owner that does not answer cannot hold us up.
//
// Every request for the content we serve is noted with the client and the process that asked
// (ICCCM: the requestor window names the client), so that a paste is proved only by a read of
// the application pasted into; requests that only ask what we serve, or whether to keep it, are
// no read.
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
#include "platform/linux/x11_session.hpp"
#include "platform/main_thread.hpp"

typedef struct _GdkAtom* GdkAtom;

namespace corvane::platform {

inline constexpr std::string_view kPasswordManagerHint = "x-kde-passwordManagerHint";

class X11Clipboard {
 public:
  X11Clipboard(std::shared_ptr<MainThread> main, X11Session& session);
  ~X11Clipboard();
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  ClipboardListing listing(Selection selection);
  std::optional<std::vector<std::uint8_t>> data(Selection selection, std::string_view type);
  bool replace(Selection selection, const std::vector<ClipboardItem>& items);
  // How many times the content we serve (on either selection) was read by the process `pid` or
  // by the client `client` (a resource base, X11Session::WindowClient; 0 for none).
  std::uint64_t reads_by(std::int32_t pid, unsigned long client) const;

  struct State;
  struct Served;

  // How long one read waits for the owner's answer.
  static constexpr std::chrono::milliseconds kTargetsWait{500};
  static constexpr std::chrono::milliseconds kDataWait{1000};

 private:
  // On the main thread: owns `selection` with `item`.
  bool offer(Selection selection, const ClipboardItem& item);

  std::shared_ptr<MainThread> main_;
  X11Session& session_;
  std::shared_ptr<State> state_;
};

// Frames of image data as gdk-pixbuf decodes it; 0 when it cannot be decoded completely.
int decoded_frame_count(std::span<const std::uint8_t> data);

}  // namespace corvane::platform
