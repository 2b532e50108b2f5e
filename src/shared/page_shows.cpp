#include "page_shows.h"

namespace {
PageShows g_shows;
}  // namespace

PageShows& InstalledPageShows() { return g_shows; }

void ShowParameterTargetButtons(ParameterTarget target) {
    if (g_shows.parameterTarget) g_shows.parameterTarget(target);
}

void ShowEvaluationEnd(int pixel) {
    if (g_shows.evaluationEnd) g_shows.evaluationEnd(pixel);
}

void ShowCalibrationRecordPages() {
    if (g_shows.calibrationRecord) g_shows.calibrationRecord();
}

void ShowBusy(Busy what, bool on) {
    if (g_shows.acquisitionBusy) g_shows.acquisitionBusy(what, on);
    if (g_shows.parametersBusy) g_shows.parametersBusy(what, on);
    if (g_shows.recorderBusy) g_shows.recorderBusy(what, on);
}
