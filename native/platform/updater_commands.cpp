/*
 * Turns named commands with JSON arguments into updater calls and answers through the reply
 * handle. Checks and downloads run on threads of their own, started by start(), while argument
 * errors and resources.close are answered on the calling thread. A check that finds an update
 * stores the offer under a new rid; the download looks the offer up by that rid, and closing
 * removes it. The mutex guards the offers, the rid counter and the job list, and one cancel flag
 * is shared by all jobs.
 */
#include "platform/updater_commands.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_reader.hpp"
#include "base/json_writer.hpp"
#include "base/threads.hpp"

namespace corvane::platform {
namespace {

// Used when the arguments name no timeout.
constexpr std::uint64_t kDefaultCheckTimeoutMs = 15'000;

// Gives nothing both for text that does not parse and for valid JSON that is not an object, such
// as an array.
std::optional<json::Value> object_of(std::string_view args_json) {
  auto parsed = json::parse_strict(args_json);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

// An empty key leaves the byte field out, so "finished" carries only rid and status.
std::string progress_payload(std::uint64_t rid, std::string_view status, std::string_view key,
                             std::optional<std::uint64_t> bytes) {
  json::Writer w;
  w.begin_object();
  w.field("rid", rid);
  w.field("status", status);
  if (!key.empty()) w.field(key, bytes);
  w.end_object();
  return w.take();
}

}  // namespace

UpdaterCommands::UpdaterCommands(std::shared_ptr<Updater> updater, Emit emit)
    : updater_(std::move(updater)), emit_(std::move(emit)) {}

UpdaterCommands::~UpdaterCommands() {
  // Set before the threads are joined, so that a running updater call can end early instead of
  // holding up the destructor.
  cancel_ = true;
  // The jobs are moved out and joined without the lock: a check that is just finishing needs
  // mutex_ to store its offer, and joining it with the mutex held would deadlock.
  std::vector<Job> jobs;
  {
    MutexLock lock(mutex_);
    jobs.swap(jobs_);
  }
  jobs.clear();
}

// True means that the name was recognised, not that the command succeeded; the outcome goes
// through the reply, possibly later and from a job's thread. On false the reply has not been used.
bool UpdaterCommands::handle(std::string_view window_label, std::string_view name,
                             std::string_view args_json, ReplyHandle reply) {
  if (name == "updater.check") {
    check(args_json, std::move(reply));
  } else if (name == "updater.download_and_install") {
    download_and_install(std::string(window_label), args_json, std::move(reply));
  } else if (name == "resources.close") {
    close(args_json, std::move(reply));
  } else {
    return false;
  }
  return true;
}

void UpdaterCommands::start(std::function<void()> job) {
  MutexLock lock(mutex_);
  // Threads of calls that have answered are joined here rather than kept for the process's life.
  std::erase_if(jobs_, [](const Job& j) { return j.done->load(); });
  // Shared by the thread and its list entry, so the flag keeps its address when jobs_ grows and
  // moves its entries. It is set as the thread's last step, which keeps the join above short.
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({threads::start_named_thread("corvane-updater",
                                               [job = std::move(job), done] {
                                                 job();
                                                 *done = true;
                                               }),
                   done});
}

void UpdaterCommands::check(std::string_view args_json, ReplyHandle reply) {
  if (!updater_) {
    reply->fail(json::to_text(kUpdatesNotSetUp));
    return;
  }
  auto args = object_of(args_json);
  std::uint64_t timeout = kDefaultCheckTimeoutMs;
  // A missing timeout falls back to the default, as "{}" does, but one that is present and cannot
  // be read as an unsigned integer is refused before a thread starts.
  if (args && args->contains("timeout")) {
    auto given = json::get_uint64(*args, "timeout");
    if (!given) {
      reply->fail(json::to_text("invalid args `timeout` for command `updater.check`"));
      return;
    }
    timeout = *given;
  }
  start([this, timeout, reply = std::move(reply)] {
    auto checked = updater_->check(std::chrono::milliseconds(timeout), cancel_);
    if (!checked) {
      reply->fail(json::to_text(checked.error().message));
      return;
    }
    // No update is a success with JSON null; no rid is used up and there is nothing to close.
    if (!*checked) {
      reply->succeed("null");
      return;
    }
    const UpdateOffer& offer = **checked;
    std::uint64_t rid;
    {
      MutexLock lock(mutex_);
      // Each successful find gets its own rid, so two checks that find the same release give two
      // handles, each closed separately.
      rid = next_rid_++;
      offers_.emplace(rid, offer);
    }
    json::Writer w;
    w.begin_object();
    w.field("rid", rid);
    w.field("version", offer.version);
    w.field("notes", offer.notes);
    w.field("pub_date", offer.pub_date);
    w.end_object();
    reply->succeed(w.take());
  });
}

void UpdaterCommands::download_and_install(const std::string& label, std::string_view args_json,
                                           ReplyHandle reply) {
  if (!updater_) {
    reply->fail(json::to_text(kUpdatesNotSetUp));
    return;
  }
  auto args = object_of(args_json);
  auto rid = args ? json::get_uint64(*args, "rid") : std::nullopt;
  std::optional<UpdateOffer> offer;
  if (rid) {
    MutexLock lock(mutex_);
    // Copied under the lock, so closing the rid during the download does not disturb it. The entry
    // stays after the installation too, until resources.close removes it.
    if (auto it = offers_.find(*rid); it != offers_.end()) offer = it->second;
  }
  if (!offer) {
    reply->fail(json::to_text("no update handle with this rid"));
    return;
  }
  start([this, label, rid = *rid, offer = std::move(*offer), reply = std::move(reply)] {
    DownloadProgress progress;
    // The callbacks capture by reference, so they are valid only while this job runs; the updater
    // must not keep them beyond the call below.
    progress.started = [&](std::optional<std::uint64_t> total) {
      emit_(label, kUpdaterDownloadEvent, progress_payload(rid, "started", "total_bytes", total));
    };
    progress.chunk = [&](std::uint64_t bytes) {
      emit_(label, kUpdaterDownloadEvent, progress_payload(rid, "progress", "chunk_bytes", bytes));
    };
    progress.finished = [&] {
      emit_(label, kUpdaterDownloadEvent, progress_payload(rid, "finished", "", std::nullopt));
    };
    auto installed = updater_->download_and_install(offer, progress, cancel_);
    if (!installed) {
      reply->fail(json::to_text(installed.error().message));
      return;
    }
    reply->succeed("null");
  });
}

void UpdaterCommands::close(std::string_view args_json, ReplyHandle reply) {
  auto args = object_of(args_json);
  auto rid = args ? json::get_uint64(*args, "rid") : std::nullopt;
  bool closed = false;
  if (rid) {
    MutexLock lock(mutex_);
    // erase reports how many entries it removed, so closing the same rid a second time gives 0 and
    // fails.
    closed = offers_.erase(*rid) == 1;
  }
  if (!closed) {
    reply->fail(json::to_text("no resource with this rid"));
    return;
  }
  reply->succeed("null");
}

}  // namespace corvane::platform
