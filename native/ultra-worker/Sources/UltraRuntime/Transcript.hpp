// Turning decoded token ids into the transcript text.
//
// Pieces are joined as SentencePiece writes them: "▁" (U+2581) marks the start of a word and
// becomes a space, except at the very start of the transcript, where it marks the first word and
// adds nothing; a byte piece "<0xNN>" stands for that one byte. Nothing else is trimmed or
// changed. Byte pieces can form invalid UTF-8: every byte that does not belong to a well-formed
// sequence becomes U+FFFD, so the result is always valid UTF-8.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::ultra_runtime {

std::string transcript_text(const std::vector<std::string>& vocabulary,
                            std::span<const int> tokens);

// `text` with every byte outside a well-formed UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

}  // namespace corvane::ultra_runtime
