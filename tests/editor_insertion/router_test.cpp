// The insertion router end to end: the real native engine on the simulated desktop, and own
// editor windows played by a fake host.
#include "editor_insertion/router.hpp"

#include <gtest/gtest.h>

#include "../support/fake_insertion_host.hpp"
#include "../support/sim_world.hpp"
#include "base/json_writer.hpp"
#include "base/uuid.hpp"

namespace corvane::editor_insertion {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDesktop;
using FieldOptions = platform::sim::SimFieldOptions;

// Drives the router through capture_targets and insert_dictated_text and checks the outcome
// together with what is left in the field and on the clipboard. The fixture's focus settings
// choose the path: with no own window focused the text goes to the frontmost simulated
// application, while a focused own window gets a capture and then an insert request. Those
// requests go to a page function on the fake host, which answers through reply_editor_dictation.
// All waiting runs on the virtual clock of the simulated world, which the host shares. Later tests
// call the request and reply functions directly, poison the locks and destroy a context that holds
// a target.
constexpr std::int32_t kPid = 900;
// Must match the name and bundle id that SetUp registers, since outcomes are compared with their
// source application.
const SourceApplication kNotes{"Notes", "org.example.notes"};
// The source reported when the text goes to one of the own editor windows.
const SourceApplication kOwn{"Corvane", "sh.zarqo.velloth"};

// The member order matters: the host uses the world's clock and the context uses the host.
// Destruction runs the other way round, so the context gives up its target while the simulated
// desktop still exists.
class Router : public ::testing::Test {
 protected:
  // Sets up the path to another application: Notes is in front and the own "hub" window is not
  // focused. "user clip" is the content the tests look for to see whether the user's clipboard was
  // kept or came back.
  void SetUp() override {
    world.desktop.add_application(kPid, "Notes", "org.example.notes");
    world.desktop.set_frontmost(kPid);
    world.desktop.user_copies({SimDesktop::text_item("user clip")});
    host.set_focus("hub", WindowFocus::unfocused);
  }

  // The text is 10 characters long, so {10, 0} puts an empty selection at its end and inserted
  // text follows it: "see you" gives "Dear Bob, see you".
  SimDesktop::FieldId field(FieldOptions options = {}) {
    return world.desktop.add_field(kPid, u"Dear Bob, ", {10, 0}, options);
  }

  // Plays an own page that answers every request with `accepted` after `delay`.
  void page_answers(bool accepted, std::chrono::milliseconds delay,
                    std::vector<ErrorCode>* late_errors = nullptr) {
    // Replaces the page set before, so a test can give the capture and the insert different
    // delays.
    host.set_page([this, accepted, delay, late_errors](const std::string& label,
                                                       const LocalDictationRequest& request) {
      // The alarm runs after this call has returned, so label and request are copied into it;
      // references would be dangling by then. A `late_errors` vector must outlive the alarm for
      // the same reason.
      world.clock.add_alarm(world.clock.now() + delay, [=, this] {
        auto reply =
            reply_editor_dictation(label, *host.editor_replies(), request.request_id, accepted);
        // A reply is refused when nobody waits for it any more. Tests that expect this pass a
        // vector; for the others the refusal goes unrecorded.
        if (!reply && late_errors) late_errors->push_back(reply.error());
      });
      // True says that the request reached the page, not that the page accepted it.
      return true;
    });
  }

  testing::SimWorld world;
  testing::FakeInsertionHost host{world.clock};
  InsertionContext context{host, host.editor_replies()};
};

// The plain good case. The capture must come first, because it fixes the target and starts the
// observer that the insertion leaves live.
TEST_F(Router, ReadableFieldGetsTheTextByPasteAndTheClipboardBack) {
  auto id = field();
  ASSERT_TRUE(capture_targets(context).has_value());
  // False means that the captured target belongs to another application and not to an own editor
  // window.
  EXPECT_FALSE(context.own_editor_capture.load());
  EXPECT_TRUE(context.observer_slot.live());
  auto outcome = insert_dictated_text(context, "see you", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::inserted(InsertionMethod::clipboard_paste, kNotes));
  EXPECT_EQ(json::to_text(*outcome),
            R"({"status":"inserted","method":"clipboard_paste","source_app":)"
            R"({"name":"Notes","bundle_id":"org.example.notes"}})");
  EXPECT_EQ(world.desktop.field_text(id), u"Dear Bob, see you");
  // The text was pasted through the clipboard, so finding the user's content here shows that it
  // was put back before the call returned.
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  // The observer stays captured for the learning that follows a save.
  EXPECT_TRUE(context.observer_slot.live());
}

// A field whose text cannot be read is confirmed by the paste's read of the clipboard, and the
// clipboard comes back at once; one that takes the paste but stores the text its own way is
// unverified, and the clipboard comes back later. Neither is watched by the observer.
TEST_F(Router, FieldsThatCannotConfirmByTheirText) {
  FieldOptions no_text;
  no_text.has_text_value = false;
  FieldOptions own_way;
  own_way.rewrites_spaces = true;
  struct Case {
    const char* name;
    FieldOptions options;
    InsertionOutcome outcome;
    // Tells the two ways of restoring apart: a confirmed paste has the user's clipboard back
    // already, while an unverified one still leaves the dictated text there.
    std::optional<std::string> clipboard_right_after;
  };
  const Case cases[] = {
      {"reports no text", no_text,
       InsertionOutcome::inserted(InsertionMethod::clipboard_paste, kNotes), "user clip"},
      {"stores the text its own way", own_way, InsertionOutcome::unverified(kNotes), "see you"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field(c.options);
    ASSERT_TRUE(capture_targets(context).has_value());
    auto outcome = insert_dictated_text(context, "see you", std::nullopt);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, c.outcome);
    EXPECT_EQ(world.desktop.clipboard_text(), c.clipboard_right_after);
    // Long enough for the delayed restore of the second case; for the first case nothing may
    // change any more.
    world.advance(500ms);
    EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
    EXPECT_FALSE(context.observer_slot.live());
  }
}

// Failed, not copied: with the field refusing the text, the clipboard would be the usual way out,
// but a password must not end up there. Both the clipboard and the field have to stay as they
// were.
TEST_F(Router, TextForAPasswordFieldIsNeverCopied) {
  FieldOptions secure;
  secure.secure = true;
  auto id = field(secure);
  ASSERT_TRUE(capture_targets(context).has_value());
  auto outcome = insert_dictated_text(context, "hunter2", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::failed(ErrorCode::insertion_failed, kNotes));
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  EXPECT_EQ(world.desktop.field_text(id), u"Dear Bob, ");
}

// Having no application in front is not an error for the capture. The insertion then has no target
// and leaves the text on the clipboard, with a null source.
TEST_F(Router, NoFrontmostApplicationCopiesTheText) {
  world.desktop.set_frontmost(std::nullopt);
  ASSERT_TRUE(capture_targets(context).has_value());
  auto outcome = insert_dictated_text(context, "see you", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::copied(ErrorCode::insertion_failed, std::nullopt));
  EXPECT_EQ(json::to_text(*outcome),
            R"({"status":"copied","reason":"insertion_failed","source_app":null})");
  EXPECT_EQ(world.desktop.clipboard_text(), "see you");
}

TEST_F(Router, RichTextWhoseClipboardWriteFailsIsCopiedNotWrittenDirectly) {
  auto id = field();
  ASSERT_TRUE(capture_targets(context).has_value());
  // Only the next write fails. The insertion's own write uses that up, so the copy that follows
  // succeeds and leaves the plain text on the clipboard.
  world.desktop.fail_clipboard_writes(1);
  auto outcome = insert_dictated_text(context, "bold", "<b>bold</b>");
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::copied(ErrorCode::insertion_failed, kNotes));
  EXPECT_EQ(world.desktop.field_text(id), u"Dear Bob, ");
  EXPECT_EQ(world.desktop.clipboard_text(), "bold");
}

// The same single failure as for rich text, but without HTML the router may write into the field
// directly. The clipboard is never changed, so there is nothing to restore.
TEST_F(Router, PlainTextWhoseClipboardWriteFailsIsWrittenDirectly) {
  auto id = field();
  ASSERT_TRUE(capture_targets(context).has_value());
  world.desktop.fail_clipboard_writes(1);
  auto outcome = insert_dictated_text(context, "see you", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::inserted(InsertionMethod::accessibility, kNotes));
  EXPECT_EQ(world.desktop.field_text(id), u"Dear Bob, see you");
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

TEST_F(Router, ClipboardHeldByAnotherInsertionIsBusy) {
  field();
  uint8_t secure = 0;
  ZarqoInsertionTarget* other = zarqo_insertion_capture(kPid, &secure);
  // A write without a paste keeps the clipboard taken by `other`, which is what makes the router's
  // own write answer busy.
  ASSERT_EQ(zarqo_insertion_write(other, "other", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  ASSERT_TRUE(capture_targets(context).has_value());
  auto outcome = insert_dictated_text(context, "see you", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::failed(ErrorCode::busy, kNotes));
  // Releasing the target gives the clipboard back, so "user clip" also shows that the refused
  // insertion left nothing of its own there.
  zarqo_insertion_release(other);
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

// Reported as an error and not as a failed outcome, unlike a refusal by the native engine. The
// observer is dropped as well, since no text reached the field it was to watch.
TEST_F(Router, FocusMovedToAnOwnWindowAfterTheCaptureFails) {
  field();
  ASSERT_TRUE(capture_targets(context).has_value());
  ASSERT_TRUE(context.observer_slot.live());
  host.set_focus("hub", WindowFocus::focused);
  auto outcome = insert_dictated_text(context, "see you", std::nullopt);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(), ErrorCode::insertion_failed);
  EXPECT_FALSE(context.observer_slot.live());
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
}

// insert_text needs no context from the caller and returns a bare outcome. Without the host's
// reply service it fails before any source application is known.
TEST_F(Router, InsertWithoutCaptureTargetsTheFocusOfNow) {
  auto id = field();
  InsertionOutcome outcome = insert_text(host, "typed now");
  EXPECT_EQ(outcome, InsertionOutcome::inserted(InsertionMethod::clipboard_paste, kNotes));
  EXPECT_EQ(world.desktop.field_text(id), u"Dear Bob, typed now");
  host.remove_replies();
  EXPECT_EQ(insert_text(host, "no service"),
            InsertionOutcome::failed(ErrorCode::insertion_failed, std::nullopt));
}

TEST_F(Router, OwnEditorWindowGetsCaptureAndInsertRequests) {
  host.set_focus("scratchpad", WindowFocus::focused);
  // The test never advances the clock itself: the answer arrives while the router waits for it.
  page_answers(true, 100ms);
  ASSERT_TRUE(capture_targets(context).has_value());
  EXPECT_TRUE(context.own_editor_capture.load());
  auto outcome = insert_dictated_text(context, "a note", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::inserted(InsertionMethod::internal_editor, kOwn));

  auto emitted = host.emitted();
  // One capture and one insert request, in that order.
  ASSERT_EQ(emitted.size(), 2u);
  const auto& [capture_label, capture] = emitted[0];
  const auto& [insert_label, insert] = emitted[1];
  EXPECT_EQ(capture_label, "scratchpad");
  EXPECT_EQ(insert_label, "scratchpad");
  EXPECT_EQ(capture.kind, LocalDictationRequest::Kind::capture);
  EXPECT_TRUE(uuid::is_uuid_text(capture.request_id));
  // The shared target_id ties the insert to the place captured before. The request_id must differ,
  // because replies are matched by it and an answer to the capture must not count for the insert.
  EXPECT_EQ(insert.target_id, capture.target_id);
  EXPECT_NE(insert.request_id, capture.request_id);
  // Only the insert carries a "text" key; the capture's JSON ends after target_id.
  EXPECT_EQ(json::to_text(insert), R"({"kind":"insert","request_id":")" + insert.request_id +
                                       R"(","target_id":")" + insert.target_id +
                                       R"(","text":"a note"})");
  EXPECT_EQ(json::to_text(capture), R"({"kind":"capture","request_id":")" + capture.request_id +
                                        R"(","target_id":")" + capture.target_id + R"("})");
  // Nothing of the other application was touched.
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  EXPECT_FALSE(context.observer_slot.live());
}

TEST_F(Router, OwnEditorOrderAndRefusals) {
  // The scratchpad is asked first; a refusal of the insert fails it.
  host.set_focus("hub", WindowFocus::focused);
  host.set_focus("scratchpad", WindowFocus::focused);
  // This page answers from inside the delivery of the request. That works only if the router has
  // stored the pending reply before it sends the request.
  host.set_page([this](const std::string& label, const LocalDictationRequest& request) {
    // Accepts the capture and refuses the insert, so the failure below comes from the insert
    // alone.
    bool accept = request.kind == LocalDictationRequest::Kind::capture;
    EXPECT_EQ(label, "scratchpad");
    EXPECT_TRUE(reply_editor_dictation(label, *host.editor_replies(), request.request_id, accept)
                    .has_value());
    return true;
  });
  ASSERT_TRUE(capture_targets(context).has_value());
  EXPECT_EQ(insert_dictated_text(context, "x", std::nullopt).value(),
            InsertionOutcome::failed(ErrorCode::insertion_failed, kOwn));

  // A window whose focus cannot be asked fails the capture.
  host.set_focus("scratchpad", WindowFocus::unknown);
  EXPECT_EQ(capture_targets(context).error(), ErrorCode::insertion_failed);
  // A page that cannot be reached fails it too.
  host.set_focus("scratchpad", WindowFocus::focused);
  host.set_page([](const std::string&, const LocalDictationRequest&) { return false; });
  EXPECT_EQ(capture_targets(context).error(), ErrorCode::insertion_failed);
  // The failed delivery must clear the pending slot. An entry left behind would make the next
  // request fail as if one were still outstanding.
  EXPECT_FALSE((*host.editor_replies()->pending.lock())->has_value());
}

TEST_F(Router, OwnEditorThatAnswersLate) {
  host.set_focus("notetaker", WindowFocus::focused);
  // Declared before the pages that write to it, and alive until the clock has passed their alarms.
  std::vector<ErrorCode> late_errors;
  // 1.9 s is just inside the limit, so the capture is still accepted and adds nothing to
  // late_errors.
  page_answers(true, 1900ms, &late_errors);
  ASSERT_TRUE(capture_targets(context).has_value());
  // The insert's reply comes after the 2 s: unverified, and the late reply is refused.
  page_answers(true, 2100ms, &late_errors);
  auto outcome = insert_dictated_text(context, "late", std::nullopt);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(*outcome, InsertionOutcome::unverified(kOwn));
  // The insert gave up after 2 s and its reply is due at 2.1 s, so one more second is enough to
  // let it fire.
  world.advance(1s);
  EXPECT_EQ(late_errors, std::vector<ErrorCode>{ErrorCode::insertion_failed});

  // A capture that is never answered fails the capture.
  host.set_page([](const std::string&, const LocalDictationRequest&) { return true; });
  // An unanswered capture is an error, whereas an unanswered insert is unverified, because the
  // page may have put the text in without saying so.
  EXPECT_EQ(capture_targets(context).error(), ErrorCode::insertion_failed);
}

// Calls the request function directly, with a page that sends a second request while its own is
// still waiting.
TEST_F(Router, OneOutstandingRequestInTheProcess) {
  host.set_focus("hub", WindowFocus::focused);
  std::optional<EditorAnswer> nested;
  host.set_page([&](const std::string& label, const LocalDictationRequest& request) {
    if (!nested) {
      // A second request while the first waits fails at once.
      nested = request_editor_insertion(host, *host.editor_replies(), "hub",
                                        LocalDictationRequest::capture("r2", "t2"));
    }
    // The refused inner request must leave the outer one's pending entry alone, or this reply
    // would find nothing to answer.
    return reply_editor_dictation(label, *host.editor_replies(), request.request_id, true)
        .has_value();
  });
  EXPECT_EQ(request_editor_insertion(host, *host.editor_replies(), "hub",
                                     LocalDictationRequest::capture("r1", "t1")),
            EditorAnswer::accepted);
  EXPECT_EQ(nested, EditorAnswer::failed);
  // A request to a window that is not the focused own window fails without being sent.
  EXPECT_EQ(request_editor_insertion(host, *host.editor_replies(), "scratchpad",
                                     LocalDictationRequest::capture("r3", "t3")),
            EditorAnswer::failed);
  // Only r1 was sent; r2 and r3 were turned down before they reached the page.
  EXPECT_EQ(host.emitted().size(), 1u);
}

// Fills the pending slot by hand, so the matching rules are checked without a router waiting on
// the other end. A reply with the wrong window or request id must leave the entry in place, as the
// third reply still needs it.
TEST_F(Router, RepliesMustMatchWindowAndRequest) {
  EditorReplies replies;
  auto [sender, receiver] = oneshot::channel<bool>();
  **replies.pending.lock() = PendingEditorReply{std::move(sender), "hub", "req-1"};
  EXPECT_EQ(reply_editor_dictation("scratchpad", replies, "req-1", true).error(),
            ErrorCode::insertion_failed);
  EXPECT_EQ(reply_editor_dictation("hub", replies, "req-2", true).error(),
            ErrorCode::insertion_failed);
  // Refusing is a valid answer: the reply succeeds and the waiter receives false.
  EXPECT_TRUE(reply_editor_dictation("hub", replies, "req-1", false).has_value());
  // The deadline is the present moment, so the answer has to be in the channel already.
  EXPECT_EQ(receiver.receive_until(world.clock, world.clock.now()).value(), false);
  // Answered once: a second reply finds nothing.
  EXPECT_EQ(reply_editor_dictation("hub", replies, "req-1", true).error(),
            ErrorCode::insertion_failed);

  // The waiter has given up.
  {
    // The receiver dies at the end of this block while its sender stays in the slot, as when a
    // request has timed out.
    auto [gone_sender, gone_receiver] = oneshot::channel<bool>();
    **replies.pending.lock() = PendingEditorReply{std::move(gone_sender), "hub", "req-3"};
  }
  EXPECT_EQ(reply_editor_dictation("hub", replies, "req-3", true).error(),
            ErrorCode::insertion_failed);

  // A poisoned slot gives busy, which sets it apart from a reply that matches nothing.
  replies.pending.poison();
  EXPECT_EQ(reply_editor_dictation("hub", replies, "req-1", true).error(), ErrorCode::busy);
}

// A poisoned lock turns into an error for the caller. capture_lock stops both the capture and the
// insertion.
TEST_F(Router, PoisonedSlotsFailTheInsertion) {
  field();
  context.capture_lock.poison();
  EXPECT_EQ(capture_targets(context).error(), ErrorCode::insertion_failed);
  EXPECT_EQ(insert_dictated_text(context, "x", std::nullopt).error(), ErrorCode::insertion_failed);

  // A fresh context, because the first one would already fail at its capture_lock. The copy fails
  // here too, so it depends on native_target_lock as well.
  InsertionContext other(host, host.editor_replies());
  other.native_target_lock.poison();
  EXPECT_EQ(capture_targets(other).error(), ErrorCode::insertion_failed);
  EXPECT_EQ(copy_to_clipboard(other, "x").error(), ErrorCode::insertion_failed);
}

TEST_F(Router, CopyToClipboard) {
  EXPECT_TRUE(copy_to_clipboard(context, "copied").has_value());
  EXPECT_EQ(world.desktop.clipboard_text(), "copied");
  // The explicit length keeps the NUL and what follows it; a plain literal would end at "a". Such
  // text is refused, not cut short.
  EXPECT_EQ(copy_to_clipboard(context, std::string("a\0b", 3)).error(),
            ErrorCode::insertion_failed);
  world.desktop.fail_clipboard_writes(1);
  EXPECT_EQ(copy_to_clipboard(context, "lost").error(), ErrorCode::insertion_failed);
}

TEST_F(Router, DroppingTheContextCancelsObserversAndReleasesTheTarget) {
  field();
  // Held by pointer so that the test can destroy it midway and look at the desktop afterwards.
  auto temporary = std::make_unique<InsertionContext>(host, host.editor_replies());
  ASSERT_TRUE(capture_targets(*temporary).has_value());
  uint8_t secure = 0;
  ZarqoInsertionTarget* held = nullptr;
  // The lock is held just long enough to read the slot. `held` is borrowed: the context still owns
  // the target, so it must not be used after the reset or released here.
  if (PoisonableLock slot(temporary->native_target_lock); slot) {
    held = temporary->native_target_slot.target;
  }
  ASSERT_NE(held, nullptr);
  ASSERT_EQ(zarqo_insertion_write(held, "pending", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  temporary.reset();
  // The release restored the clipboard the write had taken.
  EXPECT_EQ(world.desktop.clipboard_text(), "user clip");
  // The clipboard can be taken by one insertion at a time, so a write that succeeds here proves
  // that the destroyed context no longer holds it.
  ZarqoInsertionTarget* next = zarqo_insertion_capture(kPid, &secure);
  EXPECT_EQ(zarqo_insertion_write(next, "free", nullptr), ZARQO_WRITE_ON_CLIPBOARD);
  zarqo_insertion_release(next);
}

}  // namespace
}  // namespace corvane::editor_insertion
