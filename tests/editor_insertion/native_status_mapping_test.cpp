// How the router turns the native engine's answers into an InsertionOutcome, with a scripted
// native layer that answers chosen statuses and records what the router asked of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "../support/fake_insertion_host.hpp"
#include "base/json_writer.hpp"
#include "editor_insertion/router.hpp"

namespace corvane::editor_insertion {
namespace {

// Checks the outcome and the native call sequence of one insert_dictated_text call per table row,
// with no real engine behind it. Each row holds a Script, which carries the statuses to answer and
// collects a log of the calls made. The functions below use it through the file-wide pointer
// `script`, so that pointer must name a live Script before the router calls them. They reach the
// router as the function table kScripted, handed to an InsertionContext. A default Script
// describes a run that goes well, so a row sets just the answers that differ.
struct Script {
  int32_t write = ZARQO_WRITE_ON_CLIPBOARD;
  int32_t paste = ZARQO_PASTE_CONFIRMED;
  int32_t direct = ZARQO_DIRECT_CONFIRMED;
  int32_t copy = 1;
  bool secure_field = false;
  bool frontmost = true;
  std::vector<std::string> calls;
};

// The table entries are plain function pointers without state of their own, so they find the
// current row here.
Script* script = nullptr;
// Only its being non-null matters. Nothing here dereferences it, so the router has to pass it on
// without looking inside.
ZarqoInsertionTarget* const kTarget = reinterpret_cast<ZarqoInsertionTarget*>(0x10);

// A secure field gives both the flag and a null target. This call is the one place where the flag
// is reported, so the router has to keep it for its later decision about copying.
ZarqoInsertionTarget* capture(int32_t, uint8_t* secure) {
  script->calls.push_back("capture");
  *secure = script->secure_field ? 1 : 0;
  return script->secure_field ? nullptr : kTarget;
}
void release(ZarqoInsertionTarget*) { script->calls.push_back("release"); }
void restore(ZarqoInsertionTarget*) { script->calls.push_back("restore"); }
int32_t direct(ZarqoInsertionTarget*, const char*) {
  script->calls.push_back("direct");
  return script->direct;
}
// The log tells a null html from a non-null one, so a plain "write" also proves that the router
// passed null and not an empty string.
int32_t write(ZarqoInsertionTarget*, const char*, const char* html) {
  script->calls.push_back(html ? "write-html" : "write");
  return script->write;
}
int32_t paste(ZarqoInsertionTarget*) {
  script->calls.push_back("paste");
  return script->paste;
}
int32_t copy_text(const char*) {
  script->calls.push_back("copy");
  return script->copy;
}
// Not logged, so the expected call lists leave it out. The null name and bundle_id become the two
// empty optionals of `app` in the table; an answer of 0 leaves the outcome without a source.
int32_t frontmost(ZarqoFrontmostApplication* out) {
  if (!script->frontmost) return 0;
  out->pid = 31;
  out->name = nullptr;
  out->bundle_id = nullptr;
  return 1;
}
uint8_t separated(const ZarqoInsertionTarget*) { return 0; }
void free_text(char*) {}
// A null observer: no row here has corrections to watch, and none of the observer entries appear
// in the log.
ZarqoCorrectionObserver* observer_capture(int32_t) { return nullptr; }
uint8_t observer_start(ZarqoCorrectionObserver*, const char*, const char*,
                       ZarqoCorrectionEditCallback, ZarqoCorrectionReleaseCallback, void*) {
  return 0;
}
void observer_cancel(ZarqoCorrectionObserver*) {}

// Filled by position, so the order must follow the members of NativeInsertionApi. `release` and
// `restore` have the same signature, so swapping them would still compile and show up only in the
// call lists.
const NativeInsertionApi kScripted{&capture,        &release,   &restore,          &direct,
                                   &write,          &paste,     &separated,        &copy_text,
                                   &frontmost,      &free_text, &observer_capture, &observer_start,
                                   &observer_cancel};

TEST(NativeStatusMapping, Table) {
  const SourceApplication app{std::nullopt, std::nullopt};
  const auto failed = [&](ErrorCode code) { return InsertionOutcome::failed(code, app); };
  const auto copied = InsertionOutcome::copied(ErrorCode::insertion_failed, app);
  struct Case {
    const char* name;
    Script script;
    std::optional<std::string> html;
    // A std::string, not a C string, so that one row can carry a NUL inside its text.
    std::string text;
    InsertionOutcome outcome;
    // The native calls after the capture, in order.
    std::vector<std::string> calls;
  };
  // Starts from the defaults and applies one change, which lets a row of the const array name only
  // what differs from the good run.
  auto with = [](auto change) {
    Script s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"pasted and confirmed",
       Script{},
       std::nullopt,
       "hi",
       InsertionOutcome::inserted(InsertionMethod::clipboard_paste, app),
       {"write", "paste", "restore"}},
      {"pasted, not confirmed",
       with([](Script& s) { s.paste = ZARQO_PASTE_UNCONFIRMED; }),
       std::nullopt,
       "hi",
       InsertionOutcome::unverified(app),
       {"write", "paste"}},
      {"target changed before the keystroke",
       with([](Script& s) { s.paste = ZARQO_PASTE_TARGET_CHANGED; }),
       std::nullopt,
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write", "paste", "restore"}},
      {"paste did not land",
       with([](Script& s) { s.paste = ZARQO_PASTE_NOT_LANDED; }),
       std::nullopt,
       "hi",
       copied,
       {"write", "paste"}},
      {"keystroke not posted",
       with([](Script& s) { s.paste = ZARQO_PASTE_NOT_POSTED; }),
       std::nullopt,
       "hi",
       copied,
       {"write", "paste"}},
      {"clipboard busy",
       with([](Script& s) { s.write = ZARQO_WRITE_BUSY; }),
       std::nullopt,
       "hi",
       failed(ErrorCode::busy),
       {"write"}},
      {"backup unavailable",
       with([](Script& s) { s.write = ZARQO_WRITE_BACKUP_UNAVAILABLE; }),
       std::nullopt,
       "hi",
       failed(ErrorCode::clipboard_backup_unavailable),
       {"write"}},
      {"target changed before the write",
       with([](Script& s) { s.write = ZARQO_WRITE_TARGET_CHANGED; }),
       std::nullopt,
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write"}},
      {"clipboard changed during the backup",
       with([](Script& s) { s.write = ZARQO_WRITE_CLIPBOARD_CHANGED; }),
       std::nullopt,
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write"}},
      {"not written, with HTML: copied, never written directly",
       with([](Script& s) { s.write = ZARQO_WRITE_NOT_WRITTEN; }),
       "<b>hi</b>",
       "hi",
       copied,
       {"write-html", "copy"}},
      {"not written, with HTML, copy fails",
       with([](Script& s) {
         // HTML rules out the direct write, so the copy is the last resort. With 0 from it the
         // outcome drops from copied to failed.
         s.write = ZARQO_WRITE_NOT_WRITTEN;
         s.copy = 0;
       }),
       "<b>hi</b>",
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write-html", "copy"}},
      {"empty HTML counts as none",
       with([](Script& s) { s.write = ZARQO_WRITE_NOT_WRITTEN; }),
       "",
       "hi",
       InsertionOutcome::inserted(InsertionMethod::accessibility, app),
       {"write", "direct"}},
      {"direct write confirmed",
       with([](Script& s) { s.write = ZARQO_WRITE_NOT_WRITTEN; }),
       std::nullopt,
       "hi",
       InsertionOutcome::inserted(InsertionMethod::accessibility, app),
       {"write", "direct"}},
      {"direct write failed",
       with([](Script& s) {
         // The direct write is tried only after the clipboard write answers "not written", so both
         // statuses are set. A direct write that fails ends the insertion: no copy follows.
         s.write = ZARQO_WRITE_NOT_WRITTEN;
         s.direct = ZARQO_DIRECT_FAILED;
       }),
       std::nullopt,
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write", "direct"}},
      {"direct write, target changed",
       with([](Script& s) {
         s.write = ZARQO_WRITE_NOT_WRITTEN;
         s.direct = ZARQO_DIRECT_TARGET_CHANGED;
       }),
       std::nullopt,
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write", "direct"}},
      {"direct write not possible: copied",
       with([](Script& s) {
         // Here the direct write never took place, so the router goes on to the copy, which a
         // failed direct write does not get.
         s.write = ZARQO_WRITE_NOT_WRITTEN;
         s.direct = ZARQO_DIRECT_NOT_POSSIBLE;
       }),
       std::nullopt,
       "hi",
       copied,
       {"write", "direct", "copy"}},
      {"no target: copied",
       with([](Script& s) {
         s.write = ZARQO_WRITE_NOT_WRITTEN;
         s.direct = ZARQO_DIRECT_NO_TARGET;
       }),
       std::nullopt,
       "hi",
       copied,
       {"write", "direct", "copy"}},
      {"an unknown write answer counts as not written",
       with([](Script& s) {
         // The 7 is treated like ZARQO_WRITE_NOT_WRITTEN and leads to the direct write; the 5
         // leads on to the copy, as ZARQO_DIRECT_NOT_POSSIBLE does; the 0 from the copy then makes
         // the outcome failed.
         s.write = 7;
         s.direct = 5;
         s.copy = 0;
       }),
       std::nullopt,
       "hi",
       failed(ErrorCode::insertion_failed),
       {"write", "direct", "copy"}},
      {"a NUL in the text is never written nor copied",
       Script{},
       std::nullopt,
       std::string("a\0b", 3),
       failed(ErrorCode::insertion_failed),
       {}},
      // A password field had the focus: the text is not put on the clipboard in the clear.
      {"password field",
       with([](Script& s) {
         // The write and direct answers are those of the "no target" row, which ends in a copy.
         // Only the secure flag differs, and it stops the list after "direct". `copy` still
         // answers 1, so a copy made by mistake would change the outcome as well as the calls.
         s.secure_field = true;
         s.write = ZARQO_WRITE_NOT_WRITTEN;
         s.direct = ZARQO_DIRECT_NO_TARGET;
       }),
       std::nullopt,
       "secret",
       failed(ErrorCode::insertion_failed),
       {"write", "direct"}},
      {"no frontmost application: copied without a source",
       with([](Script& s) { s.frontmost = false; }),
       std::nullopt,
       "hi",
       InsertionOutcome::copied(ErrorCode::insertion_failed, std::nullopt),
       {"copy"}},
  };
  VirtualClock clock;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the table is const and the functions append to the log.
    Script current = c.script;
    script = &current;
    testing::FakeInsertionHost host(clock);
    {
      // The context lives in its own block so that its destructor runs while `current` still
      // exists and before the last check reads the log.
      InsertionContext context(host, host.editor_replies(), kScripted);
      std::optional<std::string_view> html;
      // The view points into the row's string, which outlives the call. An empty string gives a
      // view that is present but empty, unlike nullopt; the router must treat the two alike.
      if (c.html) html = *c.html;
      auto outcome = insert_dictated_text(context, c.text, html);
      ASSERT_TRUE(outcome.has_value());
      EXPECT_EQ(*outcome, c.outcome) << json::to_text(*outcome);
      // Nothing was captured beforehand, so the capture happens inside the insertion. The log is
      // cut up to and including it; without a frontmost application there is no capture and the
      // whole log is compared.
      std::vector<std::string> after_capture = current.calls;
      auto captured = std::find(after_capture.begin(), after_capture.end(), "capture");
      if (captured != after_capture.end()) after_capture.erase(after_capture.begin(), captured + 1);
      EXPECT_EQ(after_capture, c.calls);
      // Emptied so that what the log holds after the block comes from the context's destructor
      // alone.
      current.calls.clear();
    }
    // Dropping the context releases the target it captured.
    EXPECT_EQ(current.calls, c.script.frontmost && !c.script.secure_field
                                 ? std::vector<std::string>{"release"}
                                 : std::vector<std::string>{});
  }
  // `script` still points at the last row's `current`, which is gone, so it must not be left set.
  script = nullptr;
}

}  // namespace
}  // namespace corvane::editor_insertion
