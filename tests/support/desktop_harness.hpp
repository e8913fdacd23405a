// Helpers of the programs that drive the real X11 desktop (its test and its benchmark): a GTK main
// thread of their own, waits with deadlines, and programs started with pipes that are ended on
// every exit path.
#pragma once

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/child_process.hpp"
#include "base/mutex.hpp"
#include "eventually.hpp"
#include "platform/main_thread.hpp"

namespace corvane::testing {

using namespace std::chrono_literals;

// The main thread of a desktop test program: a thread that initialised GTK and runs the default
// GLib main context, as the shell's loop does in the application.
class GlibMainThread final : public platform::MainThread {
 public:
  GlibMainThread() {
    std::promise<bool> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, &started] {
      bool ok = gtk_init_check(nullptr, nullptr);
      loop_ = g_main_loop_new(nullptr, FALSE);
      id_ = std::this_thread::get_id();
      started.set_value(ok);
      if (ok) g_main_loop_run(loop_);
    });
    ok_ = ready.get();
  }
  ~GlibMainThread() override {
    if (ok_) post([this] { g_main_loop_quit(loop_); });
    thread_.join();
    g_main_loop_unref(loop_);
  }
  bool ok() const { return ok_; }

  bool is_current() override { return std::this_thread::get_id() == id_; }
  void run_and_wait(const std::function<void()>& task) override {
    if (is_current()) {
      task();
      return;
    }
    std::promise<void> done;
    post([&] {
      task();
      done.set_value();
    });
    done.get_future().wait();
  }
  void post(std::function<void()> task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
  TimerId start_timer(std::chrono::nanoseconds delay, std::function<void()> task) override {
    MutexLock lock(mu_);
    TimerId id = next_++;
    auto* entry = new std::pair<GlibMainThread*, TimerId>(this, id);
    tasks_[id] = std::move(task);
    sources_[id] = g_timeout_add_full(
        G_PRIORITY_DEFAULT,
        static_cast<guint>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()),
        [](gpointer data) -> gboolean {
          auto [self, timer] = *static_cast<std::pair<GlibMainThread*, TimerId>*>(data);
          std::function<void()> run;
          {
            MutexLock locked(self->mu_);
            auto found = self->tasks_.find(timer);
            if (found != self->tasks_.end()) run = std::move(found->second);
            self->tasks_.erase(timer);
            self->sources_.erase(timer);
          }
          if (run) run();
          return G_SOURCE_REMOVE;
        },
        entry,
        [](gpointer data) { delete static_cast<std::pair<GlibMainThread*, TimerId>*>(data); });
    return id;
  }
  void cancel_timer(TimerId id) override {
    MutexLock lock(mu_);
    auto found = sources_.find(id);
    if (found == sources_.end()) return;
    g_source_remove(found->second);
    sources_.erase(found);
    tasks_.erase(id);
  }

 private:
  std::thread thread_;
  std::thread::id id_;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  Mutex mu_;
  TimerId next_ GUARDED_BY(mu_) = 1;
  std::map<TimerId, guint> sources_ GUARDED_BY(mu_);
  std::map<TimerId, std::function<void()>> tasks_ GUARDED_BY(mu_);
};

// A program started with pipes; ended (SIGTERM, then waited for) on every exit path.
class Program {
 public:
  explicit Program(std::vector<std::string> args, bool pipe_stdin = true) {
    int in[2] = {-1, -1};
    int out[2];
    if (pipe_stdin && pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) return;
    process::StandardStreams streams{
        pipe_stdin ? process::Stream::descriptor(in[0]) : process::Stream::null_device(),
        process::Stream::descriptor(out[1]), process::Stream::inherit()};
    auto pid = process::spawn_program(
        args[0], std::vector<std::string>(args.begin() + 1, args.end()), streams);
    if (pipe_stdin) close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid) pid_ = *pid;
  }
  ~Program() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      (void)process::wait_for_exit(pid_);
    }
    if (from_ >= 0) close(from_);
  }
  pid_t pid() const { return pid_; }

  void write_all(const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void close_input() {
    if (to_ >= 0) close(to_);
    to_ = -1;
  }
  // The next line of output, or nothing by the deadline.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = kPatience) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd fd{from_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof(chunk));
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Everything until the program closes its output (or the deadline).
  std::string read_all() {
    std::string all = buffer_;
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
      pollfd fd{from_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char chunk[4096];
      ssize_t n = ::read(from_, chunk, sizeof(chunk));
      if (n <= 0) break;
      all.append(chunk, static_cast<std::size_t>(n));
    }
    return all;
  }
  int wait() {
    auto status = process::wait_for_exit(pid_);
    pid_ = -1;
    return status ? *status : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

// How long the main loop stood still at most while `work` ran on the calling thread (not the
// main one): the loop ticks every 5 ms and the longest gap between two ticks is kept, up to the
// first tick after the work. Every window of the application is frozen for that long.
inline std::chrono::milliseconds longest_main_loop_stall(platform::MainThread& main,
                                                         const std::function<void()>& work) {
  struct Ticks {
    std::atomic<bool> running{true};
    std::atomic<std::int64_t> last_us{0};
    std::atomic<std::int64_t> longest_us{0};
    static std::int64_t now_us() {
      return std::chrono::duration_cast<std::chrono::microseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    }
    void tick() {
      const std::int64_t at = now_us();
      const std::int64_t gap = at - last_us.exchange(at);
      if (gap > longest_us) longest_us = gap;
    }
  };
  auto ticks = std::make_shared<Ticks>();
  ticks->last_us = Ticks::now_us();
  main.run_and_wait([ticks] {
    ticks->tick();
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 5,
        [](gpointer data) -> gboolean {
          Ticks& t = **static_cast<std::shared_ptr<Ticks>*>(data);
          t.tick();
          return t.running ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Ticks>(ticks),
        [](gpointer data) { delete static_cast<std::shared_ptr<Ticks>*>(data); });
  });
  work();
  main.run_and_wait([ticks] {
    ticks->tick();
    ticks->running = false;
  });
  return std::chrono::milliseconds(ticks->longest_us / 1000);
}

}  // namespace corvane::testing
