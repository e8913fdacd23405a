/*
 * Tests the generator and the text check for version 7 UUIDs: layout, timestamp, ordering and
 * uniqueness. Ids are compared as plain strings, which works because fixed-width lower-case hex
 * sorts in the same order as the bits it spells.
 */
#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace corvane::uuid {
namespace {

TEST(Uuid, VersionSevenTextForm) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (int i = 0; i < 100; ++i) {
    std::string id = new_v7();
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    EXPECT_TRUE(is_uuid_text(id));
  }
}

TEST(Uuid, LeadingBitsAreTheCurrentUnixMilliseconds) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::string id = new_v7();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // The first 48 bits are 12 hex digits, split by the hyphen at index 8: 0190a1b2-0000 is read as
  // 0190a1b20000.
  long long ms = std::stoll(id.substr(0, 8) + id.substr(9, 4), nullptr, 16);
  EXPECT_GE(ms, before);
  // One millisecond of slack lets an id's timestamp run just ahead of the clock.
  EXPECT_LE(ms, after + 1);
}

TEST(Uuid, StrictlyIncreasingWithinAndAcrossThreads) {
  std::vector<std::string> ids;
  for (int i = 0; i < 20000; ++i) ids.push_back(new_v7());
  for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << i;

  std::vector<std::vector<std::string>> per_thread(4);
  {
    // Leaving this scope joins the threads, so per_thread is complete before it is read; each
    // thread appends only to its own vector.
    std::vector<std::jthread> threads;
    for (auto& out : per_thread) {
      threads.emplace_back([&out] {
        for (int i = 0; i < 5000; ++i) out.push_back(new_v7());
      });
    }
  }
  std::set<std::string> all;
  for (const auto& out : per_thread) {
    for (std::size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1], out[i]);
    all.insert(out.begin(), out.end());
  }
  // Duplicates across threads would collapse in the set and leave fewer than 20000.
  EXPECT_EQ(all.size(), 4u * 5000u);
}

TEST(Uuid, RecognisesOnlyHyphenatedLowerCaseText) {
  EXPECT_TRUE(is_uuid_text("0190a1b2-0000-7000-8000-000000000001"));
  for (const char* text :
       {"", "0190A1B2-0000-7000-8000-000000000001", "0190a1b200007000800000000000000001",
        "0190a1b2-0000-7000-8000-00000000000g", "{0190a1b2-0000-7000-8000-000000000001}",
        "0190a1b2-0000-7000-8000_000000000001"}) {
    EXPECT_FALSE(is_uuid_text(text)) << text;
  }
}

}  // namespace
}  // namespace corvane::uuid
