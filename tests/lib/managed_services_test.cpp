/*
 * Exercises a registry of shared services keyed by type. The first instance registered for a type
 * stays and a later one is turned away, even when several threads register at once. Releasing
 * everything drops the instances in reverse order of registration. Each test has its own registry
 * on the stack, so no state passes from one to another.
 */
#include "app_context/managed_services.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app_context/service_lookups.hpp"
#include "model_store/model_store.hpp"
#include "store/repository.hpp"

namespace corvane::app_context {
namespace {

struct Counter {
  int id;
};
struct Other {
  int id;
};
// Only declared: the registry must not need the whole type.
struct Declared;

TEST(ManagedServices, TheFirstInstanceOfATypeIsKeptForGood) {
  ManagedServices services;
  EXPECT_EQ(services.try_get<Counter>(), nullptr);
  auto first = std::make_shared<Counter>(Counter{1});
  auto second = std::make_shared<Counter>(Counter{2});
  EXPECT_TRUE(services.manage(first));
  EXPECT_FALSE(services.manage(second));
  EXPECT_EQ(services.try_get<Counter>(), first);
  // Asking for the const type finds the same entry, so constness is not part of the key.
  EXPECT_EQ(services.try_get<const Counter>(), first);
  // The dropped instance is not held by the registry.
  EXPECT_EQ(second.use_count(), 1);
  // Other types are separate entries.
  EXPECT_EQ(services.try_get<Other>(), nullptr);
  EXPECT_EQ(services.try_get<Declared>(), nullptr);
}

TEST(ManagedServices, ASecondModelStoreKeepsTheFirstAndLookupsAnswerIt) {
  ManagedServices services;
  EXPECT_EQ(lookup_model_store(services), nullptr);
  EXPECT_EQ(lookup_repository(services), nullptr);
  auto first = std::make_shared<model_store::ModelStore>("/nonexistent/models-a", std::nullopt);
  auto second = std::make_shared<model_store::ModelStore>("/nonexistent/models-b", std::nullopt);
  services.manage(first);
  services.manage(second);
  EXPECT_EQ(lookup_model_store(services), first);
}

TEST(ManagedServices, ConcurrentRegistrationsLeaveExactlyOneWinner) {
  ManagedServices services;
  std::atomic<int> winners{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop changes it while the threads run. The rest
    // is captured by reference and outlives them, since they are joined before the test ends.
    threads.emplace_back([&, i] {
      if (services.manage(std::make_shared<Counter>(Counter{i}))) ++winners;
      // Holds for losers too: once manage() has returned, some instance is registered.
      EXPECT_NE(services.try_get<Counter>(), nullptr);
    });
  }
  // Destroying a jthread joins it, so the count is final when it is read below.
  threads.clear();
  EXPECT_EQ(winners.load(), 1);
}

// Records when it goes, and may look a service up on the way, as a service that ends a thread
// of its own can. One type per tag.
template <int Tag>
struct Tracked {
  Tracked(std::vector<int>* record, ManagedServices* lookups) : gone(record), services(lookups) {}
  ~Tracked() {
    (void)services->try_get<Counter>();
    // Recorded after the lookup, so an entry here also shows that a lookup made during the release
    // came back.
    gone->push_back(Tag);
  }
  std::vector<int>* gone;
  ManagedServices* services;
};

TEST(ManagedServices, ReleasingAllLetsTheLatestGoFirstAndLeavesNothingBehind) {
  ManagedServices services;
  std::vector<int> gone;
  services.manage(std::make_shared<Tracked<1>>(&gone, &services));
  services.manage(std::make_shared<Counter>(Counter{2}));
  services.manage(std::make_shared<Tracked<3>>(&gone, &services));
  auto kept = services.try_get<Counter>();
  services.release_all();
  // Registered as 1, Counter, 3 and released as 3, Counter, 1; Counter records nothing, which
  // leaves 3, 1.
  EXPECT_EQ(gone, (std::vector<int>{3, 1}));
  EXPECT_EQ(services.try_get<Tracked<1>>(), nullptr);
  EXPECT_EQ(services.try_get<Counter>(), nullptr);
  EXPECT_EQ(kept.use_count(), 1) << "a reference held elsewhere stays valid";
}

}  // namespace
}  // namespace corvane::app_context
