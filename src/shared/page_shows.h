// What one feature shows on a page another feature owns goes through the
// page's owner: the owner installs its functions here when its callbacks are
// installed, and the others call the Show functions below. A show no owner
// installed shows nothing (a window without that feature).
#pragma once

#include "acquisition_state.h"

// What keeps the sensor busy, for the buttons each feature dims meanwhile.
enum class Busy : int {
    Cycle,        // a RUN or VIDEO loop
    Recording,    // the data recorder
    Calibration,  // the calibration-data edit mode
};

struct PageShows {
    // parameters: the RAM / EEPROM / FILE buttons, E-END, the evaluation mode's text
    void (*parameterTarget)(ParameterTarget target) = nullptr;
    void (*evaluationEnd)(int pixel) = nullptr;
    // calibration: the current calibration record on its pages
    void (*calibrationRecord)() = nullptr;
    // each owner dims or undims its own buttons while something keeps the sensor busy
    void (*acquisitionBusy)(Busy what, bool on) = nullptr;
    void (*parametersBusy)(Busy what, bool on) = nullptr;
    void (*recorderBusy)(Busy what, bool on) = nullptr;
};

// The owners fill in their own members.
PageShows& InstalledPageShows();

void ShowParameterTargetButtons(ParameterTarget target);
void ShowEvaluationEnd(int pixel);
void ShowCalibrationRecordPages();
// Every owner's buttons for `what` starting (on) or ending.
void ShowBusy(Busy what, bool on);
