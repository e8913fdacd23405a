#include "platform/opener.hpp"

#include "platform/default_instance.hpp"
#include "platform/linux/program_opener.hpp"

namespace corvane::platform {
namespace {

DefaultInstance<Opener>& instance() {
  static DefaultInstance<Opener> slot(
      []() -> std::shared_ptr<Opener> { return std::make_shared<ProgramOpener>(); });
  return slot;
}

}  // namespace

Opener::~Opener() = default;

std::shared_ptr<Opener> default_opener() { return instance().get(); }

void set_default_opener(std::shared_ptr<Opener> opener) { instance().set(std::move(opener)); }

}  // namespace corvane::platform
