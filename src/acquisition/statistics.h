// Running statistics of the measured value and the process capability
// against the tolerance window. Window-free.
//
// Welford's update keeps the mean and the sum of squared deviations exact
// enough over millions of frames in constant time and memory, where summing
// x and x^2 would lose the spread of values around 6000 pixels to
// cancellation.
#pragma once

#include <cstdint>

#include "parameter_record.h"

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

// The tolerance window a frame's M-VALUE is judged by (its colour, Cp, Cpk):
// the sensor's teach value held to 1 .. pixel count, the half-widths of the
// parameter frame (none in Hardware-Mode 1 and 3, where the sensor's button
// and potentiometer set them), the limits held to 1 .. pixel count - 1.
// Two-sided when either half-width is above 0.
struct ToleranceWindow {
    int teach = 1;
    int upperHalfWidth = 0, lowerHalfWidth = 0;
    int lower = 1, upper = 1;
    bool twoSided = false;
};
ToleranceWindow ToleranceWindowOf(const ParameterFrameRecord& frame, int sensorTeach, int pixelCount);

// One frame's M-VALUE into the statistics, with the window of that frame
// (the newest window counts for Cp and Cpk).
struct SampleStatistics {
    RunningStatistics values;
    double lower = 0, upper = 0;
    bool twoSided = false;

    void Add(double value, const ToleranceWindow& window);
    void Reset() { *this = SampleStatistics{}; }
    // Cp and Cpk against the newest window; none while it is one-sided.
    Capability CapabilityNow() const;
};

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
