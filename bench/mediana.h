// The figure both benchmarks report for a series of runs: its middle, which
// a run slowed by something else on the machine does not move.
#pragma once

#include <algorithm>
#include <vector>

inline double mediana(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}
