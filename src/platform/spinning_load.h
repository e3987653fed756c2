#pragma once
// Load for the benchmarks: a process of its own that keeps one core busy
// until it is ended. One file a platform: src/platform/<os>/.
#include <cstdint>

using SpinningLoad = std::intptr_t;  // the process, or 0 where none could start

SpinningLoad startSpinningLoad();
void stopSpinningLoad(SpinningLoad load);
