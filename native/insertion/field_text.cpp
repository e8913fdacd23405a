/*
 * Reads a field's text and prepares text for spacing and comparison. The reader prefers the
 * character count with the text of that range and turns to the whole value when one of these is
 * not available, while the web check climbs from the field through its parents. The spacing rule
 * and the normalisation work on UTF-16 text alone and take a surrogate pair as one character where
 * they test what kind of character it is.
 */
#include "insertion/field_text.hpp"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>

#include "insertion/insertion_log.hpp"

namespace corvane::native {

using platform::AccessStatus;
using platform::Text16;

std::optional<Text16> read_field_text(InsertionTarget& target, bool log_stages) {
  const auto& services = target.services;
  auto stage = [&](std::string_view name, std::int64_t status) {
    if (log_stages) log_stage(services, name, target.pid, status);
  };
  platform::AccessibleElement& field = *target.field;
  auto count = field.character_count();
  if (!count && log_stages) log_read_failure(services, "character-count", count.error());
  stage("prepare-character-count", count ? *count : -1);
  if (count) {
    std::int64_t n = *count;
    // A count of 60000 is still read, 60001 is not; testing the count first avoids fetching the
    // text of a huge document.
    if (n >= kFieldTextLimit) {
      stage("prepare-text-limit", n);
      return std::nullopt;
    }
    if (n == 0) {
      stage("prepare-text-source", 2);
      return Text16();
    }
    if (n < 0) return std::nullopt;
    auto text = field.string_for_range({0, n});
    AccessStatus status = text ? AccessStatus::success : text.error();
    stage("prepare-range-status", static_cast<std::int32_t>(status));
    if (text) {
      stage("prepare-range-length-difference", static_cast<std::int64_t>(text->size()) - n);
      // A range text of another length than the count is not accepted as the whole field, and the
      // value is not tried instead.
      if (static_cast<std::int64_t>(text->size()) != n) return std::nullopt;
      stage("prepare-text-source", 1);
      return std::move(*text);
    }
    // Only a range read that the element does not offer leads on to the value; another failure
    // ends the read.
    if (status != AccessStatus::not_implemented && status != AccessStatus::unsupported) {
      return std::nullopt;
    }
  }
  stage("prepare-text-source", 0);
  auto value = field.value();
  if (!value) {
    if (log_stages) log_read_failure(services, "value", value.error());
    return std::nullopt;
  }
  if (static_cast<std::int64_t>(value->size()) >= kFieldTextLimit) return std::nullopt;
  return std::move(*value);
}

bool is_in_web_area(const platform::Platform& services,
                    const std::shared_ptr<platform::AccessibleElement>& field) {
  constexpr int kMaxElements = 16;
  std::shared_ptr<platform::AccessibleElement> element = field;
  // A failed role read does not stop the climb, but a failed or missing parent does, as does an
  // element that gives itself as its parent.
  for (int i = 0; i < kMaxElements && element; ++i) {
    if (logged_read(services, "role", element->role()) == platform::ElementRole::web_area) {
      return true;
    }
    auto parent = logged_read(services, "parent", element->parent());
    if (!parent || !*parent || (*parent)->same_element(*element)) return false;
    element = std::move(*parent);
    element->set_messaging_timeout(platform::kAccessibilityMessagingTimeout);
  }
  return false;
}

namespace {

// A letter or digit, or what ends a sentence, a clause or a bracketed or quoted stretch: the
// characters that a following word stands apart from.
bool ends_word_or_clause(UChar32 c) {
  if (u_isalnum(c)) return true;
  switch (c) {
    case u'.':
    case u',':
    case u';':
    case u':':
    case u'?':
    case u'!':
    case 0x2026:  // horizontal ellipsis
      return true;
    default:
      break;
  }
  // Takes in ) and ] as end punctuation, and the curly closing quote as final punctuation.
  const auto type = static_cast<UCharCategory>(u_charType(c));
  return type == U_END_PUNCTUATION || type == U_FINAL_PUNCTUATION;
}

}  // namespace

bool needs_separating_space(std::u16string_view before, std::u16string_view text) {
  if (before.empty() || text.empty()) return false;
  UChar32 first;
  int32_t start = 0;
  U16_NEXT(text.data(), start, static_cast<int32_t>(text.size()), first);
  if (!u_isalnum(first)) return false;
  UChar32 last;
  auto end = static_cast<int32_t>(before.size());
  U16_PREV(before.data(), 0, end, last);
  // The character before a straight quote decides: after say "hi" the i makes the quote closing,
  // so a following word is separated; after say " the space makes it opening, so none is.
  if (last == u'"' || last == u'\'') {
    if (end == 0) return false;
    UChar32 quoted;
    U16_PREV(before.data(), 0, end, quoted);
    return ends_word_or_clause(quoted);
  }
  return ends_word_or_clause(last);
}

Text16 normalize_editor_text(const Text16& text) {
  Text16 composed = text;
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_SUCCESS(status) && !text.empty()) {
    auto length = static_cast<int32_t>(text.size());
    // Without a buffer this call only measures: it returns the needed length and sets the overflow
    // status, which must be cleared before the second call because ICU functions do nothing when
    // entered with a failure status.
    int32_t needed = unorm2_normalize(nfc, text.data(), length, nullptr, 0, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      composed.assign(static_cast<std::size_t>(needed), u'\0');
      status = U_ZERO_ERROR;
      unorm2_normalize(nfc, text.data(), length, composed.data(), needed, &status);
      if (U_FAILURE(status)) composed = text;
    }
  }
  Text16 out;
  out.reserve(composed.size());
  for (std::size_t i = 0; i < composed.size(); ++i) {
    char16_t c = composed[i];
    if (c == u'\u00A0') {
      out.push_back(u' ');
    } else if (c == u'\r') {
      out.push_back(u'\n');
      if (i + 1 < composed.size() && composed[i + 1] == u'\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  // Trailing white space (the Unicode White_Space property, line breaks included).
  std::size_t end = out.size();
  // For Hi followed by a space and a line feed, end goes from 4 to 2. No-break spaces are plain
  // spaces by now, and white space inside the text stays.
  while (end > 0) {
    std::size_t start = end - 1;
    UChar32 c = out[start];
    if (U16_IS_TRAIL(out[start]) && start > 0 && U16_IS_LEAD(out[start - 1])) {
      --start;
      c = U16_GET_SUPPLEMENTARY(out[start], out[start + 1]);
    }
    if (!u_isUWhiteSpace(c)) break;
    end = start;
  }
  out.resize(end);
  return out;
}

}  // namespace corvane::native
