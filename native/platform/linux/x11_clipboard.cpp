#include "platform/linux/x11_clipboard.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <set>
#include <utility>

#include "base/mutex.hpp"
// Last: Xlib's macros (None, Status...) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

namespace corvane::platform {
namespace {

namespace ct = clipboard_type;

constexpr guint kTextFlag = 1u << 30;
constexpr std::size_t kFrameCountLimit = 64u << 20;
constexpr std::string_view kPasswordManagerValue = "secret";

// Targets that describe the transfer, not the content.
bool is_meta_target(std::string_view name) {
  static const std::set<std::string_view> meta = {"TARGETS",        "MULTIPLE", "TIMESTAMP",
                                                  "SAVE_TARGETS",   "DELETE",   "INSERT_SELECTION",
                                                  "INSERT_PROPERTY"};
  return meta.count(name) > 0;
}

bool is_marker(std::string_view type) {
  return type == ct::transient_marker || type == ct::auto_generated_marker ||
         type == ct::concealed_marker;
}

// One answer the owner may give late: the waiting side drops its interest, the callback frees it.
template <class T>
struct Pending {
  bool done = false;
  bool abandoned = false;
  GMainLoop* loop = nullptr;  // set while someone waits for the answer
  T value{};

  void finish() {
    done = true;
    if (loop) g_main_loop_quit(loop);
  }
};

// Waits on the main thread, running its loop, until the answer came or the limit passed.
template <class T>
void wait_nested(Pending<T>& pending, std::chrono::milliseconds limit) {
  if (pending.done) return;
  struct Wait {
    GMainLoop* loop;
    bool expired = false;
  } wait{g_main_loop_new(nullptr, FALSE)};
  pending.loop = wait.loop;
  guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        auto* w = static_cast<Wait*>(data);
        w->expired = true;
        g_main_loop_quit(w->loop);
        return G_SOURCE_REMOVE;
      },
      &wait);
  g_main_loop_run(wait.loop);
  if (!wait.expired) g_source_remove(timer);
  pending.loop = nullptr;
  g_main_loop_unref(wait.loop);
}

GdkAtom atom_of(Selection selection) {
  return selection == Selection::primary ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
}

std::size_t index_of(Selection selection) { return selection == Selection::primary ? 1 : 0; }

}  // namespace

// What the selections' callbacks share with the clipboard object, which may go before them.
struct X11Clipboard::State {
  explicit State(X11Session& session_value) : session(session_value) {}
  // Valid while the request filter is installed (the clipboard object's life).
  X11Session& session;
  // What we serve under CLIPBOARD and PRIMARY now; main thread only.
  const Served* served[2] = {nullptr, nullptr};

  // The reads of what we serve, by the requestor's client and process.
  struct Reader {
    std::int32_t pid = 0;
    unsigned long client = 0;
    std::uint64_t reads = 0;
  };
  Mutex mu;
  std::vector<Reader> readers GUARDED_BY(mu);

  void note_read(std::int32_t pid, unsigned long client) EXCLUDES(mu) {
    MutexLock lock(mu);
    for (Reader& reader : readers) {
      if (reader.pid == pid && reader.client == client) {
        ++reader.reads;
        return;
      }
    }
    readers.push_back({pid, client, 1});
  }
};

// What we serve while we own a selection.
struct X11Clipboard::Served {
  Selection selection;
  ClipboardItem item;
  std::shared_ptr<State> state;
  // The targets offered for the content, the marker's hint left out.
  std::set<std::string, std::less<>> content_targets;
};

namespace {

// Sees every selection request before GTK answers it: the requestor window, which GTK's answer
// does not name, tells whose read it is. Main thread.
GdkFilterReturn note_request(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != SelectionRequest) return GDK_FILTER_CONTINUE;
  auto* state = static_cast<X11Clipboard::State*>(data);
  const XSelectionRequestEvent& request = event->xselectionrequest;
  const Selection selection =
      request.selection == XA_PRIMARY ? Selection::primary : Selection::clipboard;
  if (request.selection != XA_PRIMARY &&
      request.selection != gdk_x11_atom_to_xatom(GDK_SELECTION_CLIPBOARD)) {
    return GDK_FILTER_CONTINUE;
  }
  if (!state->served[index_of(selection)]) return GDK_FILTER_CONTINUE;
  const gchar* target = gdk_x11_get_xatom_name(request.target);
  // Asking what we serve, or whether to keep it (a clipboard manager's question), is no paste;
  // nor is asking for a target we do not offer, which is refused: a GTK text view asks for its
  // own buffer format first and reads the text only afterwards, and a paste counted at the first
  // question would let the user's clipboard come back before the text is read.
  if (!target || !state->served[index_of(selection)]->content_targets.contains(target)) {
    return GDK_FILTER_CONTINUE;
  }
  if (auto client = state->session.window_client(request.requestor)) {
    state->note_read(client->pid, client->client);
  }
  return GDK_FILTER_CONTINUE;
}

void serve(::GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) {
  auto* served = static_cast<X11Clipboard::Served*>(data);
  const bool text = (info & kTextFlag) != 0;
  const std::size_t index = info & ~kTextFlag;
  if (index >= served->item.representations.size()) return;
  const auto& rep = served->item.representations[index];
  if (is_marker(rep.type)) {
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           reinterpret_cast<const guchar*>(kPasswordManagerValue.data()),
                           static_cast<gint>(kPasswordManagerValue.size()));
  } else if (text) {
    gtk_selection_data_set_text(selection, reinterpret_cast<const gchar*>(rep.data.data()),
                                static_cast<gint>(rep.data.size()));
  } else {
    static const guchar empty = 0;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                           rep.data.empty() ? &empty : rep.data.data(),
                           static_cast<gint>(rep.data.size()));
  }
}

void forget_served(::GtkClipboard*, gpointer data) {
  auto* served = static_cast<X11Clipboard::Served*>(data);
  const X11Clipboard::Served*& current = served->state->served[index_of(served->selection)];
  if (current == served) current = nullptr;
  delete served;
}

}  // namespace

std::uint64_t X11Clipboard::reads_by(std::int32_t pid, unsigned long client) const {
  MutexLock lock(state_->mu);
  std::uint64_t reads = 0;
  for (const auto& reader : state_->readers) {
    if ((pid > 0 && reader.pid == pid) || (client != 0 && reader.client == client)) {
      reads += reader.reads;
    }
  }
  return reads;
}

bool X11Clipboard::offer(Selection selection, const ClipboardItem& item) {
  std::vector<std::string> names;
  std::vector<guint> infos;
  std::optional<std::size_t> plain_index;
  std::optional<std::size_t> marker_index;
  for (std::size_t i = 0; i < item.representations.size(); ++i) {
    const std::string& type = item.representations[i].type;
    if (is_marker(type)) {
      if (!marker_index) marker_index = i;
      continue;
    }
    if (type == ct::plain_text && !plain_index) plain_index = i;
    if (std::find(names.begin(), names.end(), type) != names.end()) continue;
    names.push_back(type);
    infos.push_back(static_cast<guint>(i));
  }
  if (marker_index && std::find(names.begin(), names.end(), kPasswordManagerHint) == names.end()) {
    names.emplace_back(kPasswordManagerHint);
    infos.push_back(static_cast<guint>(*marker_index));
  }
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    gtk_target_list_add(list, gdk_atom_intern(names[i].c_str(), FALSE), 0, infos[i]);
  }
  if (plain_index) {
    // The usual text targets too, converted by GTK, unless the item gives them itself.
    GtkTargetList* text = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(text, 0);
    gint count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(text, &count);
    for (gint i = 0; i < count; ++i) {
      if (std::find(names.begin(), names.end(), entries[i].target) != names.end()) continue;
      gtk_target_list_add(list, gdk_atom_intern(entries[i].target, FALSE), 0,
                          static_cast<guint>(*plain_index) | kTextFlag);
    }
    gtk_target_table_free(entries, count);
    gtk_target_list_unref(text);
  }
  gint count = 0;
  GtkTargetEntry* table = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  ::GtkClipboard* clipboard = gtk_clipboard_get(atom_of(selection));
  bool written = false;
  if (count == 0) {
    gtk_clipboard_clear(clipboard);
    written = true;
  } else {
    auto* served = new Served{selection, item, state_, {}};
    for (gint i = 0; i < count; ++i) {
      if (table[i].target != kPasswordManagerHint && !is_meta_target(table[i].target)) {
        served->content_targets.emplace(table[i].target);
      }
    }
    written = gtk_clipboard_set_with_data(clipboard, table, static_cast<guint>(count), serve,
                                          forget_served, served);
    if (!written) {
      delete served;
    } else {
      state_->served[index_of(selection)] = served;
    }
    if (written && selection == Selection::clipboard) {
      // What the user copied outlives the program through a clipboard manager, where one runs;
      // an insertion's transient item is never handed over.
      if (!marker_index) gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    }
  }
  gtk_target_table_free(table, count);
  return written;
}

X11Clipboard::X11Clipboard(std::shared_ptr<MainThread> main, X11Session& session)
    : main_(std::move(main)), session_(session), state_(std::make_shared<State>(session)) {
  main_->run_and_wait([&] { gdk_window_add_filter(nullptr, note_request, state_.get()); });
}

X11Clipboard::~X11Clipboard() {
  main_->run_and_wait([&] { gdk_window_remove_filter(nullptr, note_request, state_.get()); });
}

ClipboardListing X11Clipboard::listing(Selection selection) {
  ClipboardListing listing;
  if (!session_.has_owner(selection)) return listing;
  listing.reports_types = true;
  main_->run_and_wait([&] {
    auto* pending = new Pending<std::optional<std::vector<std::string>>>();
    gtk_clipboard_request_targets(
        gtk_clipboard_get(atom_of(selection)),
        [](::GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) {
          auto* p = static_cast<Pending<std::optional<std::vector<std::string>>>*>(data);
          if (p->abandoned) {
            delete p;
            return;
          }
          if (atoms) {
            std::vector<std::string> names;
            for (gint i = 0; i < count; ++i) {
              gchar* name = gdk_atom_name(atoms[i]);
              if (name && !is_meta_target(name) &&
                  std::find(names.begin(), names.end(), name) == names.end()) {
                names.emplace_back(name);
              }
              g_free(name);
            }
            p->value = std::move(names);
          }
          p->finish();
        },
        pending);
    wait_nested(*pending, kTargetsWait);
    if (!pending->done) {
      pending->abandoned = true;  // the late callback frees it
      return;
    }
    if (pending->value && !pending->value->empty()) listing.item_types.push_back(*pending->value);
    delete pending;
  });
  return listing;
}

std::optional<std::vector<std::uint8_t>> X11Clipboard::data(Selection selection,
                                                            std::string_view type) {
  std::optional<std::vector<std::uint8_t>> result;
  std::string name(type);
  main_->run_and_wait([&] {
    auto* pending = new Pending<std::optional<std::vector<std::uint8_t>>>();
    gtk_clipboard_request_contents(
        gtk_clipboard_get(atom_of(selection)), gdk_atom_intern(name.c_str(), FALSE),
        [](::GtkClipboard*, GtkSelectionData* answer, gpointer data) {
          auto* p = static_cast<Pending<std::optional<std::vector<std::uint8_t>>>*>(data);
          if (p->abandoned) {
            delete p;
            return;
          }
          gint length = answer ? gtk_selection_data_get_length(answer) : -1;
          if (length >= 0) {
            const guchar* bytes = gtk_selection_data_get_data(answer);
            p->value = bytes ? std::vector<std::uint8_t>(bytes, bytes + length)
                             : std::vector<std::uint8_t>();
          }
          p->finish();
        },
        pending);
    wait_nested(*pending, kDataWait);
    if (!pending->done) {
      pending->abandoned = true;
      return;
    }
    result = std::move(pending->value);
    delete pending;
  });
  return result;
}

bool X11Clipboard::replace(Selection selection, const std::vector<ClipboardItem>& items) {
  if (items.empty()) {
    main_->run_and_wait([&] { gtk_clipboard_clear(gtk_clipboard_get(atom_of(selection))); });
    session_.clear_owner(selection);
    return true;
  }
  if (items.size() > 1) {
    // One X11 selection holds one item: more cannot be written faithfully.
    session_.clear_owner(selection);
    return false;
  }
  bool written = false;
  main_->run_and_wait([&] { written = offer(selection, items.front()); });
  if (items.front().representations.empty()) session_.clear_owner(selection);
  return written;
}

int decoded_frame_count(std::span<const std::uint8_t> data) {
  if (data.empty() || data.size() > kFrameCountLimit) return 0;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool complete = gdk_pixbuf_loader_write(loader, data.data(), data.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  int frames = 0;
  if (complete) {
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
    if (animation && gdk_pixbuf_animation_is_static_image(animation)) {
      frames = 1;
    } else if (animation) {
      // Step through the animation until it shows its first frame again (or stays on its last).
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      GTimeVal time{0, 0};
      GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
      GdkPixbuf* first = gdk_pixbuf_animation_iter_get_pixbuf(iter);
      frames = 1;
      for (int step = 0; step < 4096; ++step) {
        int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
        if (delay < 0) break;
        g_time_val_add(&time, static_cast<glong>(std::max(delay, 1)) * 1000);
        if (!gdk_pixbuf_animation_iter_advance(iter, &time)) continue;
        if (gdk_pixbuf_animation_iter_get_pixbuf(iter) == first) break;
        ++frames;
      }
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_object_unref(iter);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return frames;
}

}  // namespace corvane::platform
