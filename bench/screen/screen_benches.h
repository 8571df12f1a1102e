// The screen benchmarks, one routine per subject; each prints its "name = value" lines.
#pragma once

#include "bench/screen/screen_env.h"

namespace benchscreen {

void benchRecompute(ScreenEnv& env);

}  // namespace benchscreen
