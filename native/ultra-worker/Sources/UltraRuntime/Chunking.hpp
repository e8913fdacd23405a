// How a long recording is cut into the chunks that the encoder sees one at a time.
//
// Chunks are `chunk_seconds` long, back to back, without overlap. A tail shorter than
// `min_chunk_seconds` is not encoded on its own — a fraction of a second carries too little
// context to be recognised — but joins the chunk before it, which then runs up to
// chunk_seconds + min_chunk_seconds. A recording that is shorter than the minimum as a whole is
// still one chunk: it is all there is. No samples are ever dropped.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace corvane::ultra_runtime {

// [begin, end) sample ranges covering [0, samples) in order. Seconds must be positive (the
// minimum may be 0); rates are samples per second.
std::vector<std::pair<std::size_t, std::size_t>> plan_chunks(std::size_t samples, int rate,
                                                             double chunk_seconds,
                                                             double min_chunk_seconds);

}  // namespace corvane::ultra_runtime
