// The native insertion engine on the simulated desktop: capture, the clipboard paste with its
// backup, confirmation and restore, the direct write, the clipboard slot and the paste key.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "../support/eventually.hpp"
#include "../support/sim_world.hpp"
#include "platform/utf16.hpp"
#include "zarqo/insertion.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardItem;
using platform::ClipboardRepresentation;
using platform::sim::SimDesktop;
using FieldOptions = platform::sim::SimFieldOptions;
namespace ct = platform::clipboard_type;

// The log checks spell this number out as "pid=4242", so the two must change together.
constexpr std::int32_t kPid = 4242;

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Each test starts with Notes in front and a known clipboard, then drives the C interface in the
// order capture, write, paste, restore, release, or capture, direct, release. The simulated
// desktop and clock in `world` show what the calls did to the field, the clipboard and the log.
class InsertionEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    world.desktop.add_application(kPid, "Notes", "org.example.notes");
    world.desktop.set_frontmost(kPid);
    // Restores are judged by whether this text comes back.
    world.desktop.user_copies({SimDesktop::text_item("user clip")});
  }

  // The default caret stands at offset 6, behind the space of "Hello ", so an inserted word needs
  // no separating space. A new field also takes the focus, which is how tests move it away from a
  // captured one.
  SimDesktop::FieldId field(const std::u16string& text = u"Hello ",
                            platform::TextRange selection = {6, 0}, FieldOptions options = {}) {
    return world.desktop.add_field(kPid, text, selection, options);
  }

  // A target whose paste was taken but could not be confirmed: the field stores the text its own
  // way (a line break after it) and the focus moves to another application during the
  // confirmation, so the restore is scheduled half a second after the keystroke (`pasted_at`).
  // The focus is back when the paste has answered.
  ZarqoInsertionTarget* unconfirmed_paste() {
    FieldOptions own_way;
    // Without in_web_area the rewritten text does not match and the paste stays unconfirmed. With
    // both options set, the normalised comparison would confirm it, as the web editor test shows.
    own_way.rewrites_spaces = true;
    field(u"", {0, 0}, own_way);
    ZarqoInsertionTarget* target = capture();
    EXPECT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
    world.desktop.add_application(kOtherPid, "Other", "org.example.other");
    // The switch has to fall inside the paste call. Made before it, the paste would answer that
    // the target changed and post no keystroke.
    world.clock.add_alarm(world.clock.now() + 5ms,
                          [this] { world.desktop.set_frontmost(kOtherPid); });
    // Read before the call, because the simulated clock moves on while the paste waits for its
    // confirmation.
    pasted_at = world.clock.now();
    EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_UNCONFIRMED);
    world.desktop.set_frontmost(kPid);
    return target;
  }
  static constexpr std::int32_t kOtherPid = 4343;
  Clock::Duration pasted_at{0};

  // The result may be null, so callers assert on it where the case depends on a target. A target
  // that is returned has to be given to zarqo_insertion_release.
  ZarqoInsertionTarget* capture() {
    // Starts at a value that is neither 0 nor 1, so the check shows that capture wrote the flag
    // itself.
    uint8_t secure = 9;
    ZarqoInsertionTarget* target = zarqo_insertion_capture(kPid, &secure);
    EXPECT_EQ(secure, 0);
    return target;
  }

  // GoogleTest builds a new fixture object for every test, so fields, clock and log do not carry
  // over between tests, only between the cases of one test.
  testing::SimWorld world;
};

TEST_F(InsertionEngine, PasteIntoReadableFieldIsConfirmedAndClipboardComesBack) {
  auto id = field();
  ZarqoInsertionTarget* target = capture();
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(zarqo_insertion_write(target, "world", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  // The item carries the text and the three markers, so that clipboard managers skip it.
  auto item = world.desktop.clipboard().at(0);
  // Compared as an ordered list: the text has to come first and the markers after it.
  std::vector<std::string> types;
  for (const auto& rep : item.representations) types.push_back(rep.type);
  EXPECT_EQ(types, (std::vector<std::string>{
                       std::string(ct::plain_text), std::string(ct::transient_marker),
                       std::string(ct::auto_generated_marker), std::string(ct::concealed_marker)}));
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
  EXPECT_EQ(world.desktop.field_text(id), u"Hello world");
  // A confirmed paste leaves the dictation on the clipboard; bringing the user's content back is
  // this separate call, or the release if the caller makes none.
  zarqo_insertion_restore(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  zarqo_insertion_release(target);
  EXPECT_TRUE(world.logged("stage=confirmed pid=4242 status=1"));
}

TEST_F(InsertionEngine, HtmlIsWrittenBesideTheText) {
  field();
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "bold", "<b>bold</b>"), ZARQO_WRITE_ON_CLIPBOARD);
  auto item = world.desktop.clipboard().at(0);
  // Stops the test before the index below would reach past the end.
  ASSERT_GE(item.representations.size(), 2u);
  EXPECT_EQ(item.representations[1],
            (ClipboardRepresentation{std::string(ct::html), bytes("<b>bold</b>")}));
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

TEST_F(InsertionEngine, PasteOutcomesByFieldBehaviour) {
  struct Case {
    const char* name;
    FieldOptions options;
    // What the user does 200 ms after the keystroke, if anything.
    std::function<void(SimDesktop&, SimDesktop::FieldId)> user;
    int32_t paste;
    // What the clipboard holds right after the paste returned, and after 0.5 s more.
    const char* clipboard_after_paste;
    // Only an unconfirmed paste schedules a restore of its own, so only that case ends with "user
    // clip". In the others the clipboard waits for the caller.
    const char* clipboard_later;
  };
  FieldOptions ignores;
  ignores.paste = platform::sim::SimPasteResponse::ignore;
  FieldOptions late;
  // Later than the user's action at 200 ms and still within the second, so in the case with typing
  // the user's text is there before the paste arrives.
  late.paste_delay = 300ms;
  FieldOptions too_late;
  // Beyond the one-second confirmation, so the paste call has answered before the field takes
  // anything.
  too_late.paste_delay = 1500ms;
  FieldOptions no_text;
  no_text.has_text_value = false;
  FieldOptions no_text_ignores = no_text;
  no_text_ignores.paste = platform::sim::SimPasteResponse::ignore;
  FieldOptions web;
  web.in_web_area = true;
  web.rewrites_spaces = true;
  const auto types = [](SimDesktop& d, SimDesktop::FieldId id) { d.user_types(id, u"x"); };
  const auto clicks = [](SimDesktop& d, SimDesktop::FieldId) { d.user_clicks(); };
  const Case cases[] = {
      {"late but within the second", late, nullptr, ZARQO_PASTE_CONFIRMED, "dictated text",
       "dictated text"},
      {"ignored, no input", ignores, nullptr, ZARQO_PASTE_NOT_LANDED, "dictated text",
       "dictated text"},
      // The user typed or clicked, but nothing read the clipboard: the paste did not land, and
      // the text stays for the user instead of giving way to the restore.
      {"ignored, user typed", ignores, types, ZARQO_PASTE_NOT_LANDED, "dictated text",
       "dictated text"},
      {"ignored, user clicked", ignores, clicks, ZARQO_PASTE_NOT_LANDED, "dictated text",
       "dictated text"},
      // The paste was taken, but the user typed first: the field's state proves nothing, and the
      // restore is due.
      {"taken late, user typed first", late, types, ZARQO_PASTE_UNCONFIRMED, "dictated text",
       "user clip"},
      // Nothing changed within the second: taken as not landed, the text stays for the user.
      {"after the second", too_late, nullptr, ZARQO_PASTE_NOT_LANDED, "dictated text",
       "dictated text"},
      // A field whose text cannot be read is confirmed by the paste's read of the clipboard
      // (the caller restores), and a paste that nothing read did not land.
      {"reports no text, takes the paste", no_text, nullptr, ZARQO_PASTE_CONFIRMED, "dictated text",
       "dictated text"},
      {"reports no text, ignores the paste", no_text_ignores, nullptr, ZARQO_PASTE_NOT_LANDED,
       "dictated text", "dictated text"},
      {"web editor", web, nullptr, ZARQO_PASTE_CONFIRMED, "dictated text", "dictated text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = field(u"Hello ", {6, 0}, c.options);
    ZarqoInsertionTarget* target = capture();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(zarqo_insertion_write(target, "dictated text", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
    if (c.user) {
      // Fires while the paste call below is waiting, since that wait moves the simulated clock.
      // The id is captured by value; the rest outlives the call.
      world.clock.add_alarm(world.clock.now() + 200ms, [&, id] { c.user(world.desktop, id); });
    }
    EXPECT_EQ(zarqo_insertion_paste(target), c.paste);
    EXPECT_EQ(world.desktop.clipboard_text(), c.clipboard_after_paste);
    world.advance(500ms);
    EXPECT_EQ(world.desktop.clipboard_text(), c.clipboard_later);
    zarqo_insertion_release(target);
    // Long enough for the paste delayed by 1500 ms to arrive before the next case begins. The
    // clipboard is then set afresh, because a paste that did not land leaves the dictation on it.
    world.advance(2s);
    world.desktop.user_copies({SimDesktop::text_item("user clip")});
  }
}

// An application that takes the paste only after the confirmation's second (busy meanwhile)
// finds the dictation on the clipboard, never the user's earlier content: with no read of the
// paste seen, nothing is given back, neither then nor at the release.
TEST_F(InsertionEngine, PasteTakenAfterTheConfirmationGetsTheDictation) {
  for (bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "readable field" : "field without text");
    FieldOptions busy;
    busy.paste_delay = 1500ms;
    busy.has_text_value = readable;
    auto id = field(u"Hello ", {6, 0}, busy);
    ZarqoInsertionTarget* target = capture();
    ASSERT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
    EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_NOT_LANDED);
    zarqo_insertion_release(target);
    // The field takes the paste 1.5 s after the keystroke, which falls inside this advance: after
    // the confirmation's second and after the release.
    world.advance(2s);
    EXPECT_EQ(world.desktop.field_text(id), u"Hello dictated");
    EXPECT_EQ(world.desktop.clipboard_text(), "dictated");
    world.desktop.user_copies({SimDesktop::text_item("user clip")});
  }
}

TEST_F(InsertionEngine, UnconfirmedPasteRestoresHalfASecondAfterTheKeystroke) {
  ZarqoInsertionTarget* target = unconfirmed_paste();
  // Part of the half second passed inside the paste call, so the remainder is worked out from the
  // keystroke. At 499 ms the dictation must still be there, and one millisecond later it must be
  // gone.
  world.advance(
      std::chrono::duration_cast<std::chrono::milliseconds>(pasted_at + 499ms - world.clock.now()));
  EXPECT_EQ(world.desktop.clipboard_text(), "dictated");
  world.advance(1ms);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  // The release after the scheduled restore changes nothing more.
  world.desktop.user_copies({SimDesktop::text_item("newer")});
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "newer");
}

TEST_F(InsertionEngine, WebEditorIsConfirmedThroughTheNormalisedText) {
  FieldOptions web;
  web.in_web_area = true;
  web.rewrites_spaces = true;
  auto id = field(u"", {0, 0}, web);
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "two words", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  // The editor stores U+00A0 for the space and adds a line break, so its text never equals "two
  // words" as written. The logged stage shows that the comparison of normalised text decided.
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
  EXPECT_EQ(world.desktop.field_text(id), u"two\u00A0words\n");
  EXPECT_TRUE(world.logged("stage=confirmed-editor-text pid=4242 status=1"));
  zarqo_insertion_release(target);
}

TEST_F(InsertionEngine, UserCopyDuringTheRestoreDelayIsKept) {
  ZarqoInsertionTarget* target = unconfirmed_paste();
  world.advance(200ms);
  world.desktop.user_copies({SimDesktop::text_item("copied meanwhile")});
  // Runs past the moment the restore falls due. It has to notice that the clipboard no longer
  // holds what the write put there, and leave it alone.
  world.advance(1s);
  EXPECT_EQ(world.desktop.clipboard_text(), "copied meanwhile");
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "copied meanwhile");
}

TEST_F(InsertionEngine, ClipboardReplacedAfterTheWriteIsNotPastedAndKeepsTheNewContent) {
  auto id = field();
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  world.desktop.user_copies({SimDesktop::text_item("someone else")});
  // The paste checks that the clipboard still holds its own write. A keystroke now would insert
  // someone else's text, so none is posted and the field stays as it was.
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_NOT_POSTED);
  EXPECT_TRUE(world.logged("stage=paste-clipboard-changed pid=4242 status=0"));
  EXPECT_TRUE(world.desktop.posted_keystrokes().empty());
  EXPECT_EQ(world.desktop.field_text(id), u"Hello ");
  // The release follows the same rule as the scheduled restore: content that came after the write
  // is not replaced by the backup.
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "someone else");
}

TEST_F(InsertionEngine, FailedWriteRestoresTheUsersClipboard) {
  field();
  ZarqoInsertionTarget* target = capture();
  // Only one clipboard write fails, so the dictation does not get there while a later write can go
  // through.
  world.desktop.fail_clipboard_writes(1);
  EXPECT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_NOT_WRITTEN);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  // The slot was given back: the next write of another target goes through at once.
  ZarqoInsertionTarget* other = capture();
  EXPECT_EQ(zarqo_insertion_write(other, "again", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  zarqo_insertion_release(other);
  zarqo_insertion_release(target);
}

TEST_F(InsertionEngine, KeystrokeThatCannotBeMadeLeavesTheTextOnTheClipboard) {
  field();
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  world.desktop.fail_keystroke_creation(true);
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_NOT_POSTED);
  // After a keystroke that could not be made, the release leaves the dictation for the user to
  // paste by hand. A release straight after a write, with no paste tried, brings the user's
  // content back instead.
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "dictated");
}

TEST_F(InsertionEngine, ReleaseAfterAWriteRestores) {
  field();
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

TEST_F(InsertionEngine, CaptureRefusesPasswordFieldsAndMissingFocus) {
  FieldOptions secure;
  secure.secure = true;
  field(u"", {0, 0}, secure);
  uint8_t secure_flag = 0;
  EXPECT_EQ(zarqo_insertion_capture(kPid, &secure_flag), nullptr);
  EXPECT_EQ(secure_flag, 1);

  // The flag still holds 1 from the password field, so the 0 below shows that capture resets it
  // even when it returns no target.
  world.desktop.focus_nothing(kPid);
  EXPECT_EQ(zarqo_insertion_capture(kPid, &secure_flag), nullptr);
  EXPECT_EQ(secure_flag, 0);
  EXPECT_TRUE(world.logged("stage=capture-no-field pid=4242 status=0"));
  // The flag is optional: a null pointer must be accepted, also on the path that finds no field.
  EXPECT_EQ(zarqo_insertion_capture(kPid, nullptr), nullptr);
}

TEST_F(InsertionEngine, ApplicationThatAnswersLateIsNotWaitedFor) {
  field();
  // The simulated application needs a whole second for each answer; capture has to give up earlier
  // and report no target.
  world.desktop.set_response_time(kPid, 1s);
  EXPECT_EQ(zarqo_insertion_capture(kPid, nullptr), nullptr);
}

// An application that answers the focus query with something that is not an element.
class NonElementFocus final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  // Only the focus query is replaced; the other calls keep the behaviour of the wrapper around the
  // simulated desktop.
  platform::AccessResult<std::shared_ptr<platform::AccessibleElement>> focused_element(
      std::int32_t, std::chrono::milliseconds) override {
    return unexpected(platform::AccessStatus::wrong_type);
  }
};

TEST_F(InsertionEngine, FocusThatIsNoElementIsNoField) {
  field();
  auto desktop = std::make_shared<NonElementFocus>(world.desktop);
  // Starts from the installed services and swaps only the desktop, so the rest of the platform
  // stays as the fixture set it up.
  platform::Platform services = platform::installed_platform();
  services.desktop = desktop;
  platform::install_platform(services);
  EXPECT_EQ(zarqo_insertion_capture(kPid, nullptr), nullptr);
  EXPECT_TRUE(world.logged("AX read attribute=focused-element status=-6"));
  EXPECT_TRUE(world.logged("stage=capture-no-field pid=4242 status=0"));
}

TEST_F(InsertionEngine, TargetChecksBeforeWriting) {
  struct Case {
    const char* name;
    // The last argument is the world's note panel flag, passed by reference because the simulated
    // desktop does not hold it.
    std::function<void(SimDesktop&, SimDesktop::FieldId, bool&)> change;
  };
  const Case cases[] = {
      {"focus moved to another field",
       [](SimDesktop& d, SimDesktop::FieldId, bool&) {
         d.add_field(kPid, u"", {0, 0});
       }},
      {"another application is frontmost",
       [](SimDesktop& d, SimDesktop::FieldId, bool&) {
         d.add_application(7, "Other", std::nullopt);
         d.set_frontmost(7);
       }},
      {"application ended",
       [](SimDesktop& d, SimDesktop::FieldId, bool&) { d.terminate_application(kPid); }},
      {"note panel has the focus",
       [](SimDesktop&, SimDesktop::FieldId, bool& panel) { panel = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeated for every case, since an earlier one may have ended the application or put another
    // in front.
    world.desktop.add_application(kPid, "Notes", "org.example.notes");
    world.desktop.set_frontmost(kPid);
    auto id = field();
    ZarqoInsertionTarget* target = capture();
    ASSERT_NE(target, nullptr);
    c.change(world.desktop, id, world.note_panel_focused);
    // The count is compared rather than the content, because a write followed by a restore would
    // leave the same text but a higher count.
    auto count = world.desktop.clipboard_change_count();
    EXPECT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_TARGET_CHANGED);
    EXPECT_EQ(zarqo_insertion_direct(target, "dictated"), ZARQO_DIRECT_TARGET_CHANGED);
    EXPECT_EQ(world.desktop.clipboard_change_count(), count);
    zarqo_insertion_release(target);
    // The flag belongs to the world and would otherwise make every later case refuse its target.
    world.note_panel_focused = false;
  }
}

TEST_F(InsertionEngine, NotePanelTakingFocusBeforeThePasteStopsIt) {
  field();
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  // Set only after the write has succeeded, so it is the paste's own check that stops the
  // insertion.
  world.note_panel_focused = true;
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_TARGET_CHANGED);
  EXPECT_TRUE(world.desktop.posted_keystrokes().empty());
  // A paste refused for a changed target does not restore by itself; the dictation stays on the
  // clipboard until this call.
  zarqo_insertion_restore(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  zarqo_insertion_release(target);
}

// The checks of one insertion ask for the focused element once; whatever can move the focus
// since (the user's click or keystroke, another application in front) is still seen before the
// keystroke is posted.
TEST_F(InsertionEngine, FocusMovedBetweenTheWriteAndThePasteStopsIt) {
  struct Case {
    const char* name;
    std::function<void(SimDesktop&)> change;
  };
  const Case cases[] = {
      {"the user clicked into another field",
       [](SimDesktop& d) {
         d.user_clicks();
         d.add_field(kPid, u"", {0, 0});
       }},
      {"another application came to the front",
       [](SimDesktop& d) {
         d.add_application(7, "Other", std::nullopt);
         d.set_frontmost(7);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world.desktop.add_application(kPid, "Notes", "org.example.notes");
    world.desktop.set_frontmost(kPid);
    field();
    ZarqoInsertionTarget* target = capture();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(zarqo_insertion_write(target, "dictated", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
    c.change(world.desktop);
    EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_TARGET_CHANGED);
    // The list is not cleared between the cases; this works because none of them posts a
    // keystroke.
    EXPECT_TRUE(world.desktop.posted_keystrokes().empty());
    zarqo_insertion_restore(target);
    EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
    zarqo_insertion_release(target);
  }
}

// The numbered texts make a lost, repeated or swapped item show up when the whole clipboard is
// compared.
std::vector<ClipboardItem> items_of_text(int count) {
  std::vector<ClipboardItem> items;
  for (int i = 0; i < count; ++i)
    items.push_back(SimDesktop::text_item("item " + std::to_string(i)));
  return items;
}

TEST_F(InsertionEngine, BackupLimits) {
  // The large representations are built per case: the table would otherwise hold hundreds of
  // megabytes at once.
  const std::size_t big = 40u << 20;
  // One frame in 1000 bytes: small enough to be kept, and equal in frames to the one-frame TIFF.
  auto png = [] {
    return ClipboardRepresentation{std::string(ct::png), SimDesktop::image_data(1, 1000)};
  };
  // 40 MiB, or 41943040 bytes, more than the backup accepts for a single representation.
  auto tiff = [](int frames) {
    return ClipboardRepresentation{std::string(ct::tiff), SimDesktop::image_data(frames, big)};
  };
  // Names an image file, so the backup can do without the large image data beside it. The line
  // ending after the URL must not get in the way.
  auto file_url = [] {
    return ClipboardRepresentation{std::string(ct::file_url), bytes("file:///tmp/a.tiff\r\n")};
  };
  struct Case {
    const char* name;
    std::function<std::vector<ClipboardItem>()> clipboard;
    int32_t write;
    // After a successful write and the restore: what the clipboard holds again.
    std::function<std::vector<ClipboardItem>()> restored;
  };
  // An oversize image may be left out of the backup only when something else on the item stands
  // for it. The one-frame TIFF is dropped in favour of the one-frame PNG. The two-frame TIFF
  // beside the same PNG makes the write refuse, since a frame would be lost, yet it is dropped
  // when a file URL names the image.
  const Case cases[] = {
      {"64 items", [] { return items_of_text(64); }, ZARQO_WRITE_ON_CLIPBOARD,
       [] { return items_of_text(64); }},
      {"65 items", [] { return items_of_text(65); }, ZARQO_WRITE_BACKUP_UNAVAILABLE, nullptr},
      {"257 types",
       [] {
         // All in one item and one byte each, so it is the number of types that is refused, not
         // the number of items or the size.
         ClipboardItem item;
         for (int i = 0; i < 257; ++i)
           item.representations.push_back({"x-type/" + std::to_string(i), bytes("v")});
         return std::vector<ClipboardItem>{item};
       },
       ZARQO_WRITE_BACKUP_UNAVAILABLE, nullptr},
      {"oversize image beside a smaller equivalent",
       [&] {
         return std::vector<ClipboardItem>{{{tiff(1), png()}}};
       },
       ZARQO_WRITE_ON_CLIPBOARD, [&] { return std::vector<ClipboardItem>{{{png()}}}; }},
      {"oversize image with more frames than the kept one",
       [&] {
         return std::vector<ClipboardItem>{{{tiff(2), png()}}};
       },
       ZARQO_WRITE_BACKUP_UNAVAILABLE, nullptr},
      {"oversize image named by a file URL",
       [&] {
         return std::vector<ClipboardItem>{{{file_url(), tiff(2)}}};
       },
       ZARQO_WRITE_ON_CLIPBOARD, [&] { return std::vector<ClipboardItem>{{{file_url()}}}; }},
      {"oversize image alone", [&] { return std::vector<ClipboardItem>{{{tiff(1)}}}; },
       ZARQO_WRITE_BACKUP_UNAVAILABLE, nullptr},
      {"oversize text",
       [] {
         // Unlike an image, the text has nothing beside it that could stand for it, so the write
         // is refused rather than lose it.
         return std::vector<ClipboardItem>{
             {{{std::string(ct::plain_text), std::vector<uint8_t>(big, 'a')}}}};
       },
       ZARQO_WRITE_BACKUP_UNAVAILABLE, nullptr},
      {"empty clipboard", [] { return std::vector<ClipboardItem>{}; }, ZARQO_WRITE_ON_CLIPBOARD,
       [] { return std::vector<ClipboardItem>{}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    field();
    world.desktop.user_copies(c.clipboard());
    auto count = world.desktop.clipboard_change_count();
    ZarqoInsertionTarget* target = capture();
    EXPECT_EQ(zarqo_insertion_write(target, "dictated", nullptr), c.write);
    // `restored` is null for the refused cases, and calling an empty std::function throws, so it
    // is used only in this branch.
    if (c.write == ZARQO_WRITE_ON_CLIPBOARD) {
      zarqo_insertion_restore(target);
      EXPECT_TRUE(world.desktop.clipboard() == c.restored());
    } else {
      // Untouched: nobody replaced the clipboard since the user's copy.
      EXPECT_EQ(world.desktop.clipboard_change_count(), count);
    }
    zarqo_insertion_release(target);
  }
}

TEST_F(InsertionEngine, BackupThatCannotBeReadFaithfully) {
  struct Case {
    const char* name;
    std::function<void(SimDesktop&)> arrange;
    int32_t write;
  };
  const Case cases[] = {
      {"unreadable representation",
       [](SimDesktop& d) { d.make_clipboard_type_unreadable(std::string(ct::plain_text)); },
       ZARQO_WRITE_BACKUP_UNAVAILABLE},
      {"types without items", [](SimDesktop& d) { d.report_types_without_items(true); },
       ZARQO_WRITE_BACKUP_UNAVAILABLE},
      {"someone copies during the backup",
       [](SimDesktop& d) {
         // The callback outlives this function, so the flag is shared by value instead of being a
         // reference to a local.
         auto done = std::make_shared<bool>(false);
         d.on_clipboard_read([&d, done] {
           // Sets the flag before the copy is made, so the user copies exactly once however often
           // the backup reads the clipboard.
           if (std::exchange(*done, true)) return;
           d.user_copies({SimDesktop::text_item("mid-backup")});
         });
       },
       ZARQO_WRITE_CLIPBOARD_CHANGED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arranged faults are not switched off again, so each case gets a world of its own, set up
    // by hand like the fixture's.
    testing::SimWorld fresh;
    fresh.desktop.add_application(kPid, "Notes", std::nullopt);
    fresh.desktop.set_frontmost(kPid);
    fresh.desktop.add_field(kPid, u"", {0, 0});
    fresh.desktop.user_copies({SimDesktop::text_item("user clip")});
    c.arrange(fresh.desktop);
    ZarqoInsertionTarget* target = zarqo_insertion_capture(kPid, nullptr);
    EXPECT_EQ(zarqo_insertion_write(target, "dictated", nullptr), c.write);
    // What remains differs by case, the user's text, the text copied meanwhile or nothing
    // readable, so the check is only that the dictation did not get there.
    EXPECT_NE(fresh.desktop.clipboard_text(), std::optional<std::string>("dictated"));
    zarqo_insertion_release(target);
  }
}

TEST_F(InsertionEngine, SecondWriterWaitsForTheFirstAndAThirdIsRefused) {
  ZarqoInsertionTarget* first = unconfirmed_paste();  // its restore is due in 0.5 s
  field();
  ZarqoInsertionTarget* second = capture();
  ZarqoInsertionTarget* third = capture();

  // Hold the simulated time so that the second writer is still waiting when the third comes.
  world.clock.set_horizon(world.clock.now());
  // 99 stands for no answer yet. The value is atomic because the waiting thread stores it while
  // this one goes on.
  std::atomic<int32_t> second_result{99};
  std::thread waiter([&] { second_result = zarqo_insertion_write(second, "two", nullptr); });
  // Waits in real time until the second writer is blocked on the held clock. Without this the
  // third call could arrive first and take the waiting place itself.
  ASSERT_TRUE(world.clock.wait_until_held(testing::kPatience));
  // This must answer at once: with the clock held, a third writer that also waited would never
  // come back.
  EXPECT_EQ(zarqo_insertion_write(third, "three", nullptr), ZARQO_WRITE_BUSY);
  // Lets time run again. The first target's restore falls due before the second writer's 750 ms
  // are over, so the slot is free in time.
  world.clock.set_horizon(Clock::Duration::max());
  waiter.join();
  // The first target's scheduled restore freed the slot within the wait.
  EXPECT_EQ(second_result.load(), ZARQO_WRITE_ON_CLIPBOARD);
  EXPECT_EQ(world.desktop.clipboard_text(), "two");
  zarqo_insertion_release(second);
  // The second backup was made after the first target had restored, so it holds the user's text
  // and not the first dictation.
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  zarqo_insertion_release(first);
  zarqo_insertion_release(third);
}

TEST_F(InsertionEngine, WriterGivesUpAfter750Milliseconds) {
  field();
  ZarqoInsertionTarget* holder = capture();
  ZarqoInsertionTarget* waiter = capture();
  // The holder neither pastes nor restores, so the slot stays taken for the whole wait.
  ASSERT_EQ(zarqo_insertion_write(holder, "one", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  auto start = world.clock.now();
  EXPECT_EQ(zarqo_insertion_write(waiter, "two", nullptr), ZARQO_WRITE_BUSY);
  // The clock is simulated, so the wait can be compared exactly and takes no tolerance.
  EXPECT_EQ(world.clock.now() - start, Clock::Duration(750ms));
  EXPECT_TRUE(world.logged("stage=clipboard-delivery-busy pid=4242 status=0"));
  zarqo_insertion_release(waiter);
  zarqo_insertion_release(holder);
}

TEST_F(InsertionEngine, DirectWrite) {
  // The results separate two situations: NOT_POSSIBLE for a field that does not offer a direct
  // write, and FAILED for a write that was tried and either refused or left without effect.
  struct Case {
    const char* name;
    FieldOptions options;
    int32_t result;
    std::u16string text_after;
  };
  FieldOptions plain;
  FieldOptions web;
  web.in_web_area = true;
  FieldOptions not_settable;
  not_settable.selected_text_settable = false;
  FieldOptions not_implemented;
  not_implemented.direct_write_status = platform::AccessStatus::not_implemented;
  FieldOptions refused;
  refused.direct_write_status = platform::AccessStatus::failure;
  FieldOptions ignored;
  // The field reports success but keeps its text, so the status alone would confirm wrongly; the
  // result has to come from what the field holds afterwards.
  ignored.ignores_direct_write = true;
  const Case cases[] = {
      {"settable field", plain, ZARQO_DIRECT_CONFIRMED, u"Hello world"},
      {"web page", web, ZARQO_DIRECT_NOT_POSSIBLE, u"Hello "},
      {"not settable", not_settable, ZARQO_DIRECT_NOT_POSSIBLE, u"Hello "},
      {"not implemented", not_implemented, ZARQO_DIRECT_NOT_POSSIBLE, u"Hello "},
      {"refused", refused, ZARQO_DIRECT_FAILED, u"Hello "},
      {"accepted but not applied", ignored, ZARQO_DIRECT_FAILED, u"Hello "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = field(u"Hello ", {6, 0}, c.options);
    ZarqoInsertionTarget* target = capture();
    EXPECT_EQ(zarqo_insertion_direct(target, "world"), c.result);
    EXPECT_EQ(world.desktop.field_text(id), c.text_after);
    zarqo_insertion_release(target);
  }
  EXPECT_EQ(zarqo_insertion_direct(nullptr, "world"), ZARQO_DIRECT_NO_TARGET);
  // The direct way does not go through the clipboard, so the user's content is still there after
  // all the cases.
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

// The spacing rule, by either way in: a dictation that begins with a letter or digit gets one
// space after a letter or digit, sentence or clause punctuation, a closing bracket or quote;
// nothing at the start of a field or a line, after white space, after an opening bracket or quote
// or other punctuation, or before text that begins with neither a letter nor a digit.
TEST_F(InsertionEngine, TextThatWouldRunIntoTheWordBeforeIsSeparatedByOneSpace) {
  struct Case {
    const char* name;
    std::u16string before;
    // Start and length in UTF-16 units. In "say wordX" with {8, 1} the X is replaced, and the rule
    // looks at the d in front of the selection, which gives "say word y".
    platform::TextRange selection;
    const char* text;
    std::u16string after;
  };
  // A straight quote looks the same at both ends, so its two cases differ in what precedes it:
  // after "yes." it closes and a space follows, after a space it opens and none does.
  const Case cases[] = {
      {"after a letter", u"hello world", {11, 0}, "hello again", u"hello world hello again"},
      {"after a digit, before a digit", u"room 12", {7, 0}, "3 more", u"room 12 3 more"},
      {"after an accented letter", u"caf\u00e9", {4, 0}, "ol\u00e9", u"caf\u00e9 ol\u00e9"},
      {"over a selection after a letter", u"say wordX", {8, 1}, "y", u"say word y"},
      {"at the start of the field", u"world", {0, 0}, "hello", u"helloworld"},
      {"after a space", u"hello ", {6, 0}, "world", u"hello world"},
      {"after a line break", u"hello\n", {6, 0}, "world", u"hello\nworld"},
      {"after a full stop", u"Done.", {5, 0}, "hello world", u"Done. hello world"},
      {"after a comma", u"Yes,", {4, 0}, "hello", u"Yes, hello"},
      {"after a semicolon", u"one;", {4, 0}, "two", u"one; two"},
      {"after a colon", u"Note:", {5, 0}, "hello", u"Note: hello"},
      {"after a question mark", u"Really?", {7, 0}, "yes", u"Really? yes"},
      {"after an exclamation mark", u"Wow!", {4, 0}, "ok", u"Wow! ok"},
      {"after an ellipsis", u"Well\u2026", {5, 0}, "ok", u"Well\u2026 ok"},
      {"after a closing bracket", u"(see above)", {11, 0}, "then", u"(see above) then"},
      {"after a closing quotation mark",
       u"\u201cYes.\u201d",
       {6, 0},
       "then",
       u"\u201cYes.\u201d then"},
      {"after a closing straight quote", u"said \"yes.\"", {11, 0}, "then", u"said \"yes.\" then"},
      {"after an opening straight quote", u"said \"", {6, 0}, "yes", u"said \"yes"},
      {"after an opening bracket", u"(", {1, 0}, "aside", u"(aside"},
      {"after an opening quotation mark", u"\u201c", {1, 0}, "aside", u"\u201caside"},
      {"after a full stop and a space", u"Done. ", {6, 0}, "hello", u"Done. hello"},
      {"after a full stop, at the start of a line", u"Done.\n", {6, 0}, "hello", u"Done.\nhello"},
      {"after a hyphen", u"well-", {5, 0}, "known", u"well-known"},
      {"after a full stop, over a selection", u"Done.X", {5, 1}, "hello", u"Done. hello"},
      {"text that begins with punctuation", u"hello", {5, 0}, ", world", u"hello, world"},
  };
  // The whole table runs once for each way in, because both must come to the same text.
  for (bool direct : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (direct ? " (direct write)" : " (paste)"));
      auto id = field(c.before, c.selection);
      ZarqoInsertionTarget* target = capture();
      ASSERT_NE(target, nullptr);
      if (direct) {
        EXPECT_EQ(zarqo_insertion_direct(target, c.text), ZARQO_DIRECT_CONFIRMED);
      } else {
        ASSERT_EQ(zarqo_insertion_write(target, c.text, nullptr), ZARQO_WRITE_ON_CLIPBOARD);
        EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
      }
      EXPECT_EQ(world.desktop.field_text(id), c.after);
      zarqo_insertion_release(target);
    }
  }
  // The paste cases call no restore of their own; the release after a confirmed paste brought the
  // clipboard back each time.
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

// A terminal takes its paste as keys: it gets the dictation without line breaks and control
// characters, and plain text only, whether it shows its text (a VTE terminal) or nothing of it
// (xterm, a window without a field on the accessibility bus).
TEST_F(InsertionEngine, TerminalIsGivenNoLineBreakOrControlCharacter) {
  struct Case {
    const char* name;
    const char* text;
    const char* given;
  };
  // A run of line breaks, with the spaces around it, becomes one space, or nothing at either end,
  // and a tab becomes a space. Other control characters vanish without one: "stop\x03
  // \x1b[201~now\x7f" loses three characters and keeps its own space, so what is left of the
  // sequence is plain text.
  const Case cases[] = {
      {"a line break", "Best regards\ntouch ran", "Best regards touch ran"},
      {"CR LF and blank lines", "one\r\n\r\ntwo", "one two"},
      {"spaces around a break", "one \n  two", "one two"},
      {"a break at either end", "\nhello\n", "hello"},
      {"NEL, line and paragraph separators", "a\u0085b\u2028c\u2029d", "a b c d"},
      {"vertical tab and form feed", "a\vb\fc", "a b c"},
      {"a tab", "a\tb", "a b"},
      {"^C, ESC and DEL", "stop\x03 \x1b[201~now\x7f", "stop [201~now"},
      {"C1 controls", "a\u009b31mb\u0080", "a31mb"},
      {"nothing to change", "hello, world", "hello, world"},
  };
  FieldOptions vte;
  vte.role = platform::ElementRole::terminal;
  // Reports neither text nor selection, so the paste can be confirmed only by its read of the
  // clipboard.
  FieldOptions window;
  window.role = platform::ElementRole::window;
  window.has_text_value = false;
  window.has_selection = false;
  for (const FieldOptions& options : {vte, window}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (options.has_text_value ? " (VTE)" : " (window)"));
      // A new field for every case: in a window used again, the text would be spaced after the
      // previous case's insertion.
      auto id = field(u"", {0, 0}, options);
      ZarqoInsertionTarget* target = capture();
      ASSERT_NE(target, nullptr);
      // HTML is offered every time, so the loop below can show that a terminal target drops it.
      ASSERT_EQ(zarqo_insertion_write(target, c.text, "<p>rich</p>"), ZARQO_WRITE_ON_CLIPBOARD);
      auto item = world.desktop.clipboard().at(0);
      for (const auto& rep : item.representations) EXPECT_NE(rep.type, ct::html);
      EXPECT_EQ(world.desktop.clipboard_text(), c.given);
      EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
      EXPECT_EQ(platform::utf8_from_utf16(world.desktop.field_text(id)), c.given);
      zarqo_insertion_restore(target);
      zarqo_insertion_release(target);
    }
  }
  // A field that is no terminal keeps the lines.
  auto id = field(u"", {0, 0});
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "one\ntwo", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
  EXPECT_EQ(world.desktop.field_text(id), u"one\ntwo");
  zarqo_insertion_release(target);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

// A window whose text cannot be read is spaced by what was inserted into it last, while the user
// has typed and clicked nothing since; otherwise, and in another window, nothing is added.
TEST_F(InsertionEngine, UnreadableWindowIsSpacedByWhatWasInsertedIntoItLast) {
  FieldOptions window;
  window.role = platform::ElementRole::window;
  window.has_text_value = false;
  window.has_selection = false;
  const auto id = field(u"", {0, 0}, window);
  // Restores after each dictation, so the next backup starts from the user's clipboard again. An
  // ASSERT that fails in here ends only the lambda.
  auto dictate = [&](const char* text) {
    ZarqoInsertionTarget* target = capture();
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(zarqo_insertion_write(target, text, nullptr), ZARQO_WRITE_ON_CLIPBOARD);
    EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
    zarqo_insertion_restore(target);
    zarqo_insertion_release(target);
  };
  dictate("hello world");
  // The window cannot be read, but the last insertion ended in the letter d and this text begins
  // with a letter, so one space goes in front.
  dictate("hello world");
  EXPECT_EQ(world.desktop.field_text(id), u"hello world hello world");
  // Gets its space after "world", and "next" then gets one after the full stop: the remembered
  // text follows the same rule as text read from a field.
  dictate("Done.");
  dictate("next");
  EXPECT_EQ(world.desktop.field_text(id), u"hello world hello world Done. next");

  // Typing makes the remembered text worthless. The single space before "typed" is the user's own,
  // and the engine adds none.
  world.desktop.user_types(id, u" ");
  dictate("typed");
  EXPECT_EQ(world.desktop.field_text(id), u"hello world hello world Done. next typed");

  // After a click the caret may stand anywhere, so nothing is added and the words meet as
  // "typedclicked".
  world.desktop.user_clicks();
  dictate("clicked");
  EXPECT_EQ(world.desktop.field_text(id), u"hello world hello world Done. next typedclicked");

  // Another window of the same application: nothing is known of its text.
  const auto other = field(u"", {0, 0}, window);
  dictate("elsewhere");
  EXPECT_EQ(world.desktop.field_text(other), u"elsewhere");
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

// The paste key is process-wide state: this test leaves it at the default again.
TEST_F(InsertionEngine, PasteKeyFollowsTheKeyboardLayout) {
  auto id = field(u"", {0, 0});
  zarqo_insertion_initialize();
  // Lets work queued by the initialisation run before the layout changes; the same call after each
  // switch does so before the next paste.
  world.run_due();
  // A layout whose paste-modifier layer puts "v" on another key than the default one.
  world.desktop.switch_keyboard_layout({{9, u"k"}, {47, u"v"}, {48, u"V"}});
  world.run_due();
  ZarqoInsertionTarget* target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "typed", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
  // Key 9 now gives "k", so the default would paste nothing. Key 47 is the one that gives "v", and
  // key 48 with the capital letter must not be taken for it.
  EXPECT_EQ(world.desktop.posted_keystrokes().back(), (std::pair<int32_t, uint16_t>{kPid, 47}));
  EXPECT_EQ(world.desktop.field_text(id), u"typed");
  zarqo_insertion_release(target);

  // Without a readable layout the default key is used.
  world.desktop.switch_keyboard_layout({});
  world.run_due();
  target = capture();
  ASSERT_EQ(zarqo_insertion_write(target, "more", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  EXPECT_EQ(zarqo_insertion_paste(target), ZARQO_PASTE_CONFIRMED);
  // Back at key 9 although the previous layout had chosen 47. This part has to stay last, as it is
  // what leaves the default key behind for other tests.
  EXPECT_EQ(world.desktop.posted_keystrokes().back(), (std::pair<int32_t, uint16_t>{kPid, 9}));
  zarqo_insertion_release(target);
}

TEST_F(InsertionEngine, PlainCopiesAndTheFrontmostApplication) {
  EXPECT_EQ(zarqo_insertion_copy_text("copied"), 1);
  EXPECT_EQ(world.desktop.clipboard(),
            (std::vector<ClipboardItem>{SimDesktop::text_item("copied")}));
  // These two bytes are not valid UTF-8, so the copy is refused rather than put on the clipboard.
  EXPECT_EQ(zarqo_insertion_copy_text("\xff\xfe"), 0);
  EXPECT_EQ(zarqo_insertion_copy_text(nullptr), 0);
  world.desktop.fail_clipboard_writes(1);
  EXPECT_EQ(zarqo_insertion_copy_text("lost"), 0);

  // Raw bytes without a terminating NUL; the length travels with the pointer in the
  // representation.
  const uint8_t rtf[] = {'{', '}'};
  ZarqoClipboardRepresentation reps[] = {{"text/rtf", rtf, sizeof rtf}};
  ZarqoClipboardItem item{reps, 1};
  EXPECT_EQ(zarqo_insertion_copy_items(&item, 1), 1);
  EXPECT_EQ(world.desktop.clipboard(),
            (std::vector<ClipboardItem>{ClipboardItem{{{"text/rtf", {'{', '}'}}}}}));
  // A call without items is refused and does not count as copying an empty clipboard.
  EXPECT_EQ(zarqo_insertion_copy_items(nullptr, 0), 0);

  ZarqoFrontmostApplication app{};
  ASSERT_EQ(zarqo_insertion_frontmost_application(&app), 1);
  EXPECT_EQ(app.pid, kPid);
  EXPECT_STREQ(app.name, "Notes");
  EXPECT_STREQ(app.bundle_id, "org.example.notes");
  // The call allocates both strings, and the caller has to free each of them with this function.
  zarqo_insertion_free_text(app.name);
  zarqo_insertion_free_text(app.bundle_id);
  // Without a frontmost application the call answers 0, and nothing may be read from `app` then,
  // whose strings were freed just above.
  world.desktop.set_frontmost(std::nullopt);
  EXPECT_EQ(zarqo_insertion_frontmost_application(&app), 0);
}

// Uses no fixture, because the fixture's world would bring a desktop with it.
TEST(InsertionEngineWithoutDesktop, AnswersNoResult) {
  platform::install_platform({});
  EXPECT_EQ(zarqo_insertion_capture(1, nullptr), nullptr);
  EXPECT_EQ(zarqo_insertion_copy_text("x"), 0);
  ZarqoFrontmostApplication app{};
  EXPECT_EQ(zarqo_insertion_frontmost_application(&app), 0);
  // There is no result to check: the call only has to return when no platform services are
  // installed.
  zarqo_insertion_initialize();
}

}  // namespace
}  // namespace corvane
