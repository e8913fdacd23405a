// The running application as command bodies, emitters and background work reach it: its managed
// services, its async runtime, its event emitter and the platform facilities that bodies use
// directly.
//
// The shell builds one at start, after setup has created what it refers to, and it lives until the
// process ends; every member outlives every command. The members guard themselves: the handle
// adds no lock and may be used from any thread. Not copyable.
#pragma once

#include "bindings/event_emitter.hpp"
#include "editor_insertion/insertion_host.hpp"
#include "lib/app_hooks.hpp"
#include "lib/managed_services.hpp"
#include "platform/audio_input.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "runtime/runtime.hpp"

namespace corvane::lib {

struct AppHandle {
  ManagedServices& services;
  runtime::Runtime& runtime;
  bindings::EventEmitter& events;
  platform::AudioInput& audio_input;
  editor_insertion::InsertionHost& insertion_host;
  platform::Shell& shell;
  AppHooks& hooks;
  // Every facility of the run; `audio_input` and `shell` above are its own, named for brevity.
  platform::Platform& platform;
};

}  // namespace corvane::lib
