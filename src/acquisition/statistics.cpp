/*
 * Accumulates measured values one at a time into count, mean, spread and extremes, and turns them
 * into capability figures and display text. A frame's value goes through SampleStatistics::Add
 * together with its tolerance window, and CapabilityNow then judges the whole history by the
 * latest window alone. FormatStatistics applies the unit's scale only at the end, so changing the
 * unit needs no new samples.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void RunningStatistics::Add(double x) {
    ++n_;
    if (n_ == 1) {
        mean_ = x;
        m2_ = 0;
        min_ = max_ = x;
        return;
    }
    // delta is taken before the mean moves and the second factor after it; another order would
    // give a wrong spread. For 10 then 14: delta 4, mean 12, m2 = 4 * 2 = 8, so StdDev returns
    // sqrt(8 / 1), about 2.83.
    const double delta = x - mean_;
    mean_ += delta / double(n_);
    m2_ += delta * (x - mean_);
    min_ = std::min(min_, x);
    max_ = std::max(max_, x);
}

void RunningStatistics::Reset() { *this = RunningStatistics{}; }

double RunningStatistics::StdDev() const {
    if (n_ < 2) return 0;
    // Rounding can leave m2 a hair below zero for constant values.
    return std::sqrt(std::max(m2_, 0.0) / double(n_ - 1));
}

Capability CapabilityOf(const RunningStatistics& s, double lower, double upper) {
    Capability c;
    const double sigma = s.StdDev();
    // The negated comparisons turn NaN away too, and the divisions below never see a sigma of 0.
    if (s.Count() < 2 || !(sigma > 0) || !(upper > lower)) return c;
    c.available = true;
    c.cp = (upper - lower) / (6 * sigma);
    // The nearer limit decides: with limits 90 and 110, mean 105 and sigma 2, cp is 20 / 12 = 1.67
    // but cpk only 5 / 6 = 0.83.
    c.cpk = std::min(upper - s.Mean(), s.Mean() - lower) / (3 * sigma);
    return c;
}

ToleranceWindow ToleranceWindowOf(const ParameterFrameRecord& frame, int sensorTeach, int pixelCount) {
    ToleranceWindow w;
    w.teach = std::min(std::max(sensorTeach, 1), pixelCount);
    const bool fixed = frame.HardwareMode == 1 || frame.HardwareMode == 3;
    w.upperHalfWidth = fixed ? 0 : frame.UpperTolerance;
    w.lowerHalfWidth = fixed ? 0 : frame.LowerTolerance;
    w.upper = std::min(w.teach + w.upperHalfWidth, pixelCount - 1);
    w.lower = std::max(w.teach - w.lowerHalfWidth, 1);
    w.twoSided = w.upperHalfWidth > 0 || w.lowerHalfWidth > 0;
    return w;
}

void SampleStatistics::Add(double value, const ToleranceWindow& window) {
    values.Add(value);
    lower = window.lower;
    upper = window.upper;
    twoSided = window.twoSided;
}

Capability SampleStatistics::CapabilityNow() const {
    return twoSided ? CapabilityOf(values, lower, upper) : Capability{};
}

namespace {

template <std::size_t N>
void put(char (&text)[N], bool shown, double value, int decimals) {
    if (shown) std::snprintf(text, N, "%.*f", decimals, value);
    else std::snprintf(text, N, "%s", kNoFigure);
}

}  // namespace

StatisticsTexts FormatStatistics(const RunningStatistics& pixels, const Capability& capability, double scale,
                                 int decimals) {
    StatisticsTexts t{};
    const bool any = pixels.Count() > 0;
    const int fine = std::clamp(decimals, 0, 6) + 2;
    std::snprintf(t.n, sizeof t.n, "%lld", static_cast<long long>(pixels.Count()));
    put(t.mean, any, pixels.Mean() * scale, fine);
    // A spread has no sign, so a negative scale must not flip it.
    put(t.sigma, pixels.Count() > 1, pixels.StdDev() * std::fabs(scale), fine);
    // A negative calibration slope turns the smallest pixel value into the largest length.
    const double a = pixels.Minimum() * scale, b = pixels.Maximum() * scale;
    put(t.minimum, any, std::min(a, b), std::clamp(decimals, 0, 6));
    put(t.maximum, any, std::max(a, b), std::clamp(decimals, 0, 6));
    put(t.cp, capability.available, capability.cp, 2);
    put(t.cpk, capability.available, capability.cpk, 2);
    return t;
}
