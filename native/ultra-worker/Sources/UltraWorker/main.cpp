// The process entry point of zarqo-ultra-worker: the worker with this system's language
// identifier (CLD2).
#include "UltraWorker/Worker.hpp"
#include "platform/linux/cld2_language_identifier.hpp"

int main(int argc, char** argv) {
  return corvane::worker::UltraWorker::main(argc, argv,
                                            corvane::platform::make_cld2_language_identifier);
}
