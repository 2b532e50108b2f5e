/*
 * Passes each request to the function the page's owner installed, testing it first because calling
 * an empty std::function throws.
 */
#include "page_shows.h"

void ShowParameterTargetButtons(const PageShows& shows, ParameterTarget target) {
    if (shows.parameterTarget) shows.parameterTarget(target);
}

void ShowEvaluationEnd(const PageShows& shows, int pixel) {
    if (shows.evaluationEnd) shows.evaluationEnd(pixel);
}

void ShowCalibrationRecordPages(const PageShows& shows) {
    if (shows.calibrationRecord) shows.calibrationRecord();
}

// Owners are tested separately, so one without a show does not keep the others from theirs.
void ShowBusy(const PageShows& shows, Busy what, bool on) {
    if (shows.acquisitionBusy) shows.acquisitionBusy(what, on);
    if (shows.parametersBusy) shows.parametersBusy(what, on);
    if (shows.recorderBusy) shows.recorderBusy(what, on);
}
