// Small helpers for the figures scripts/bench prints: one line per figure, "name value unit".
// A benchmark measures; it never fails the build.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace bench {

// Runs `fn` `rounds` times, `batch` calls per round, and returns the median time of one call
// in nanoseconds. The first tenth of the rounds warms caches and is not counted.
template <class F> double medianNs(F&& fn, int rounds = 2000, int batch = 1) {
    using clock = std::chrono::steady_clock;
    std::vector<double> samples;
    samples.reserve(rounds);
    const int warm = rounds / 10;
    for (int r = 0; r < rounds + warm; ++r) {
        const auto start = clock::now();
        for (int i = 0; i < batch; ++i)
            fn();
        const auto end = clock::now();
        if (r >= warm)
            samples.push_back(std::chrono::duration<double, std::nano>(end - start).count() /
                              batch);
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

inline void print(const char* name, double value, const char* unit) {
    std::printf("%s %.1f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace bench
