// The running application as command bodies, emitters and background work reach it: its managed
// services, its async runtime, its event emitter and the platform facilities that bodies use
// directly.
//
// The shell builds one at start, after setup has created what it refers to, and it lives until the
// process ends; every member outlives every command. The members guard themselves: the handle
// adds no lock and may be used from any thread. Not copyable.
#pragma once

#include "app_context/app_hooks.hpp"
#include "app_context/managed_services.hpp"
#include "platform/audio_input.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"

// The core's parts of the handle, by name only: the app context depends on no core module, and a
// file that uses one of them includes its header.
namespace corvane::events {
class EventEmitter;
}
namespace corvane::editor_insertion {
class InsertionHost;
}
namespace corvane::runtime {
class Runtime;
}

namespace corvane::app_context {

struct AppHandle {
  ManagedServices& services;
  runtime::Runtime& runtime;
  events::EventEmitter& events;
  platform::AudioInput& audio_input;
  editor_insertion::InsertionHost& insertion_host;
  platform::Shell& shell;
  AppHooks& hooks;
  // Every facility of the run; `audio_input` and `shell` above are its own, named for brevity.
  platform::Platform& platform;
};

}  // namespace corvane::app_context
