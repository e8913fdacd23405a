// The running application as command bodies, emitters and background work reach it: its managed
// services, its async runtime, its event emitter and the run's platform, the one route to every
// facility.
//
// The shell builds one at start, after setup has created what it refers to, and it lives until the
// process ends; every member outlives every command. The members guard themselves: the handle
// adds no lock and may be used from any thread. Not copyable.
#pragma once

#include "app_context/app_hooks.hpp"
#include "app_context/managed_services.hpp"
#include "platform/platform.hpp"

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
  editor_insertion::InsertionHost& insertion_host;
  AppHooks& hooks;
  // Every facility of the run, the shell and the audio input among them: the shell runs setup,
  // and setup refuses a value without the key facilities, so bodies use those without a check.
  platform::Platform& platform;
};

}  // namespace corvane::app_context
