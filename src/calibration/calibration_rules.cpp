/*
 * Computes the calibration line from the accepted points, and the start values for an order
 * number, from the arguments alone. The fit passes its intercept through the offset rounding,
 * while the slope stays unrounded.
 */
#include "calibration_rules.h"

#include <cmath>
#include <limits>

#include "util.h"

CalibrationFit FitCalibration(CalibrationPoint p1, CalibrationPoint p2, bool a1, bool a2) {
    CalibrationFit f;
    f.accepted1 = a1;
    f.accepted2 = a2;
    // Both points go in as given: (241, 7960) and (662, 21960) give slope 14000 / 421, about
    // 33.254, and intercept -54.25, so offset -54.
    if (a1 && a2) {
        f.accepted1 = f.accepted2 = false;
    } else if (a2) {
        p1 = {};
        f.accepted2 = false;
    } else {
        // Object 1 alone moves to the second place and the origin takes the first: (241, 7960)
        // gives slope 7960 / 241, about 33.03, and offset 0.
        p2 = p1;
        p1 = {};
        f.accepted1 = false;
    }
    // Least squares through two points is the line through both; two points at
    // one pixel value (one object at pixel 0 included) give none.
    const double x[2] = {p1.pixels, p2.pixels}, y[2] = {p1.micrometres, p2.micrometres};
    double slope = 0, intercept = 0;
    if (ui::LinFit(x, y, 2, &slope, &intercept, nullptr) != ui::kOk) {
        // A failed fit returns the accepted flags as they came in; a successful one clears those
        // it used.
        CalibrationFit none;
        none.point1 = p1;
        none.point2 = p2;
        none.accepted1 = a1;
        none.accepted2 = a2;
        return none;
    }
    f.ok = true;
    f.point1 = p1;
    f.point2 = p2;
    f.slope = slope;
    f.offset = RoundOffset(intercept);
    return f;
}

std::int32_t RoundOffset(double micrometres) {
    // Halfway cases go away from zero: -54.5 gives -55, 54.5 gives 55.
    const double r = ui::RoundRealToNearestInteger(micrometres);
    // Clamped before the cast, because converting a double outside the int32 range is undefined:
    // 3e9 gives 2147483647.
    if (r >= double(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
    if (r <= double(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
    return std::int32_t(r);
}

HardwareDefaults HardwareDefaultsOf(std::uint32_t order) {
    struct Row {
        std::uint32_t orders[3];
        HardwareDefaults defaults;
    };
    static constexpr Row kRows[] = {
        {{612138, 612206, 612270}, {1.563, 6400, 4096}},
        {{617046, 0, 0}, {1.563, 5600, 3584}},
        {{612213, 612284, 612291}, {7.938, 16256, 2048}},
        {{612231, 615130, 0}, {1.75, 28672, 16384}},
        {{610020, 612240, 0}, {7.938, 48768, 6144}},
        {{612117, 612252, 614402}, {7.938, 73152, 9216}},
        {{612125, 612263, 614415}, {7.938, 97537, 12288}},
    };
    // Zeros pad the rows with fewer than three numbers, so order 0 must not match them and gets
    // the fallback below.
    for (const Row& r : kRows)
        for (std::uint32_t o : r.orders)
            if (o != 0 && o == order) return r.defaults;
    return {7.938, 48768, 6144};
}
