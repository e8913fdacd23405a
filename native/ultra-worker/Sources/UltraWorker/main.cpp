// The process entry point of zarqo-ultra-worker.
#include "UltraWorker/Worker.hpp"

int main(int argc, char** argv) { return corvane::worker::UltraWorker::main(argc, argv); }
