// The screen benchmarks, one routine per subject; each prints its "name = value" lines.
#pragma once

#include "bench/screen/screen_env.h"

namespace benchscreen {

void benchRecompute(ScreenEnv& env);
void benchFilter(ScreenEnv& env);
void benchMoveAndConfirm(ScreenEnv& env);
void benchJournal(ScreenEnv& env);
// The filter's memory run in a fresh process on a running server: prints the peak
// resident growth in bytes.
int filterMemoryRun(int port, const std::string& database);

}  // namespace benchscreen
