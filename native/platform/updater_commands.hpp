// The shell's updater commands, as pages call them: "updater.check", "updater.download_and_install"
// and "resources.close", which releases the handle that a check gave.
//
// A check ({timeout} in milliseconds, 15000 when absent) answers null when no update is offered,
// or the offer's handle {rid, version, notes, pub_date}; the handle names the offer in the later
// calls. download_and_install ({rid}) sends its progress to the calling window as the event
// "updater://download" ({rid, status "started", total_bytes or null}, {rid, status "progress",
// chunk_bytes}, {rid, status "finished"}) and answers null once the update is installed; the
// page then restarts the program through the shell's process restart. Failures answer the
// updater's sentence as a JSON string. Without an updater (a build that names no update source)
// both calls answer the code "not_set_up" (kUpdatesNotSetUp) at once, asking nobody, so that the
// page can say so rather than report a failure. The two halves on their own ("updater.download",
// "updater.install") are not commands of the shell (shell_commands.hpp).
//
// Each call runs on a thread of its own, so the main thread never waits for the network; the
// destructor cancels the calls under way and waits for their threads. Safe from any thread. Not
// copyable.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/mutex.hpp"
#include "platform/updater.hpp"
#include "platform/web_windows.hpp"

namespace corvane::platform {

inline constexpr std::string_view kUpdaterDownloadEvent = "updater://download";
inline constexpr std::string_view kUpdatesNotSetUp = "not_set_up";

class UpdaterCommands {
 public:
  // Sends an event with its JSON payload to the window with that label.
  using Emit = std::function<void(const std::string& label, std::string_view event,
                                  const std::string& payload_json)>;

  // `updater` may be null: the build has no update source.
  UpdaterCommands(std::shared_ptr<Updater> updater, Emit emit);
  ~UpdaterCommands();
  UpdaterCommands(const UpdaterCommands&) = delete;
  UpdaterCommands& operator=(const UpdaterCommands&) = delete;

  // Takes a call of one of the shell's updater or resource commands (`name` without the "shell:"
  // prefix; the caller has checked the window's permission). False, untouched, for any other.
  bool handle(std::string_view window_label, std::string_view name, std::string_view args_json,
              ReplyHandle reply);

 private:
  void check(std::string_view args_json, ReplyHandle reply);
  void download_and_install(const std::string& label, std::string_view args_json,
                            ReplyHandle reply);
  void close(std::string_view args_json, ReplyHandle reply);
  void start(std::function<void()> job);

  std::shared_ptr<Updater> updater_;
  Emit emit_;
  std::atomic<bool> cancel_{false};
  Mutex mutex_;
  std::uint64_t next_rid_ GUARDED_BY(mutex_) = 1;
  std::map<std::uint64_t, UpdateOffer> offers_ GUARDED_BY(mutex_);
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set when the job's body has returned
  };
  std::vector<Job> jobs_ GUARDED_BY(mutex_);
};

}  // namespace corvane::platform
