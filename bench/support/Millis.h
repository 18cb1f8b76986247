// A steady-clock span in milliseconds, as the benchmarks report their times.
#pragma once

#include <chrono>

namespace benchsupport {

inline double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace benchsupport
