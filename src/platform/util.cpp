/*
 * Formats dates and times, fits a straight line, and shifts and rounds numbers. Nothing is kept
 * between calls: DateStr and TimeStr each read the clock, so a pair taken around midnight can
 * belong to different days. LinFit and Shift report bad arguments by code alone and leave
 * LastErrorText() as it was.
 */
#include "util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ui {

namespace {

std::tm Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace

std::string FormatDate(const std::tm& t) {
    char b[32];
    // Months count from 0 and years from 1900: tm_mon 0, tm_mday 5 and tm_year 124 give
    // "01-05-2024".
    std::snprintf(b, sizeof b, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return b;
}

std::string FormatTime(const std::tm& t) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return b;
}

std::string DateStr() { return FormatDate(Now()); }
std::string TimeStr() { return FormatTime(Now()); }

int LinFit(const double* x, const double* y, int n, double* slope, double* intercept, double* meanSquaredError) {
    if (slope) *slope = 0;
    if (intercept) *intercept = 0;
    if (meanSquaredError) *meanSquaredError = 0;
    if (!x || !y || !slope || !intercept || n < 2) return kErrArgument;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    // Centred sums keep the precision when x lies far from 0 (pixel positions).
    double sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    // Equal x values make sxx 0 and leave no slope to compute; the negated test also catches NaN.
    // The outputs then keep their zeros.
    if (!(sxx > 0) || !std::isfinite(sxx) || !std::isfinite(sxy)) return kErrArgument;
    const double a = sxy / sxx;
    const double b = my - a * mx;
    *slope = a;
    *intercept = b;
    if (meanSquaredError) {
        double e = 0;
        for (int i = 0; i < n; ++i) {
            const double r = y[i] - (a * x[i] + b);
            e += r * r;
        }
        *meanSquaredError = e / n;
    }
    return kOk;
}

int Shift(const double* in, double* out, int n, int by) {
    if (!in || !out || n < 0) return kErrArgument;
    if (n == 0) return kOk;
    // Widened first, since the magnitude of INT_MIN does not fit an int. With n 5 and by -7, m is
    // 5 and all becomes zero.
    const long long m = std::min<long long>(std::llabs(static_cast<long long>(by)), n);
    const std::size_t keep = std::size_t(n - m);
    if (by >= 0) {
        // memmove allows in and out to overlap. The zeros follow the move, or shifting in place
        // would overwrite values still needed: 1, 2, 3 by 1 gives 0, 1, 2.
        std::memmove(out + m, in, keep * sizeof(double));
        std::fill(out, out + m, 0.0);
    } else {
        std::memmove(out, in + m, keep * sizeof(double));
        std::fill(out + keep, out + n, 0.0);
    }
    return kOk;
}

double RoundRealToNearestInteger(double x) { return std::round(x); }

}  // namespace ui
