// The timing switch: whether the measuring lines a developer asks for (the stage timing log, the
// insertion engine's step lines on standard error) are written. On when the environment variable
// CORVANE_TIMINGS is exactly "1" the first time it is asked; worked out once and never again for
// the life of the process, so a program without it pays one check per line it does not write.
// Safe to call from any thread.
#pragma once

namespace corvane {

bool timing_switch_on();

}  // namespace corvane
