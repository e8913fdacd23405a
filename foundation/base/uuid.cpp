#include "base/uuid.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/mutex.hpp"

namespace corvane::uuid {
namespace {

void fill_random(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // No randomness means no usable identifiers; this never happens on a working Linux, and
      // errors never leave this module as exceptions.
      std::fputs("[corvane] getrandom failed; cannot make identifiers\n", stderr);
      std::abort();
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
}

Mutex g_mutex;
std::uint64_t g_last_ms GUARDED_BY(g_mutex) = 0;
std::uint16_t g_sequence GUARDED_BY(g_mutex) = 0;

}  // namespace

std::string new_v7() {
  std::array<std::uint8_t, 16> b{};
  fill_random(b.data(), b.size());
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
  std::uint16_t seq;
  {
    MutexLock l(g_mutex);
    if (ms <= g_last_ms) {
      ms = g_last_ms;
      if (++g_sequence > 0x0FFF) {
        // The sequence ran out within this millisecond: borrow the next one.
        ++ms;
        g_sequence = static_cast<std::uint16_t>((b[6] << 4 | b[7] >> 4) & 0x07FF);
      }
    } else {
      // Start low in the 12-bit range so that many ids fit into one millisecond.
      g_sequence = static_cast<std::uint16_t>((b[6] << 4 | b[7] >> 4) & 0x07FF);
    }
    g_last_ms = ms;
    seq = g_sequence;
  }
  for (int i = 0; i < 6; ++i)
    b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  b[6] = static_cast<std::uint8_t>(0x70 | (seq >> 8));
  b[7] = static_cast<std::uint8_t>(seq & 0xFF);
  b[8] = static_cast<std::uint8_t>(0x80 | (b[8] & 0x3F));

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0xF]);
  }
  return out;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

}  // namespace corvane::uuid
