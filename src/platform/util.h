// Date and time texts, straight-line fit, array shift and rounding.
// Standard library only.
#pragma once

#include <ctime>
#include <string>

#include "uistatus.h"

namespace ui {

std::string DateStr();  // today, "MM-DD-YYYY"
std::string TimeStr();  // now, "HH:MM:SS" (24 hours)
std::string FormatDate(const std::tm& t);
std::string FormatTime(const std::tm& t);

// Least-squares line y = slope * x + intercept through n >= 2 points that do
// not all share one x. meanSquaredError (may be null) gets the mean of the
// squared residuals. kErrArgument otherwise, with the outputs set to 0.
int LinFit(const double* x, const double* y, int n, double* slope, double* intercept,
           double* meanSquaredError);

// out[i] = in[i - by] where that exists, else 0: positive `by` moves the
// values towards the end, negative towards the start. in and out may be the
// same array.
int Shift(const double* in, double* out, int n, int by);

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3).
double RoundRealToNearestInteger(double x);

}  // namespace ui
