// Running statistics of the measured value and the process capability
// against the tolerance window. Window-free.
//
// Welford's update keeps the mean and the sum of squared deviations exact
// enough over millions of frames in constant time and memory, where summing
// x and x^2 would lose the spread of values around 6000 pixels to
// cancellation.
#pragma once

#include <cstdint>

class RunningStatistics {
public:
    void Add(double x);
    void Reset();

    std::int64_t Count() const { return n_; }
    // 0 while there is no value.
    double Mean() const { return mean_; }
    double Minimum() const { return min_; }
    double Maximum() const { return max_; }
    // Sample standard deviation (n - 1); 0 while n < 2.
    double StdDev() const;

private:
    std::int64_t n_ = 0;
    double mean_ = 0, m2_ = 0, min_ = 0, max_ = 0;
};

// Cp = (USL - LSL) / 6σ and Cpk = min(USL - mean, mean - LSL) / 3σ.
// Not available while n < 2 or σ = 0, or without a two-sided window
// (lower >= upper).
struct Capability {
    bool available = false;
    double cp = 0, cpk = 0;
};
Capability CapabilityOf(const RunningStatistics& s, double lower, double upper);

// What the statistics strip shows: each figure as text, "—" (U+2014, UTF-8)
// where there is none. `scale` turns pixels into the shown unit; `decimals`
// are the decimals of a single value in that unit (min, max); the mean and σ
// get two more.
struct StatisticsTexts {
    char n[24], mean[32], sigma[32], minimum[32], maximum[32], cp[24], cpk[24];
};
StatisticsTexts FormatStatistics(const RunningStatistics& pixels, const Capability& capability, double scale,
                                 int decimals);

inline constexpr const char* kNoFigure = "\xE2\x80\x94";
