#pragma once

#include <QtGlobal>

// How much work a benchmark does: its full size, or a tiny one when VANTRY_BENCH_TINY is set. The
// test suite runs every benchmark once that way, so one that crashes or hangs fails the suite.
[[nodiscard]] inline bool benchTiny()
{
    return qEnvironmentVariableIsSet("VANTRY_BENCH_TINY");
}

[[nodiscard]] inline int benchSize(int full, int tiny)
{
    return benchTiny() ? tiny : full;
}
