// What one feature shows on a page another feature owns goes through the
// page's owner: the owner installs its functions here when its callbacks are
// installed, and the others call the Show functions below. A show no owner
// installed shows nothing (a window without that feature).
#pragma once

#include <cstdint>
#include <utility>

#include "acquisition_state.h"

// What keeps the sensor busy, for the buttons each feature dims meanwhile.
enum class Busy : int {
    Cycle,        // a RUN or VIDEO loop
    Recording,    // the data recorder
    CalibrationEdit,  // the calibration-data edit mode
};

struct PageShows {
    // parameters: the RAM / EEPROM / FILE buttons, E-END
    void (*parameterTarget)(ParameterTarget target) = nullptr;
    void (*evaluationEnd)(int pixel) = nullptr;
    // acquisition: what the parameters set on the measurement and video displays
    void (*upperToleranceMm)(double mm) = nullptr;     // UPPER-TOL [mm]
    void (*lowerToleranceMm)(double mm) = nullptr;     // LOWER-TOL [mm]
    void (*triggerDisplay)(int intTriggerMode) = nullptr;  // TRIGG-PIX / DARK-PIX and its LEDs
    void (*referenceDisplays)(int thresholdMode) = nullptr;  // REF-LEFT / REF-RIGHT dimmed or not
    void (*pixelBarTeach)(int teach) = nullptr;        // the teach mark of the pixel bar
    void (*pixelBarMarks)(int pixelCount, int evalBegin, int evalEnd) = nullptr;  // its scale and window
    void (*videoGraph)() = nullptr;                    // the video graph in place of the roll graph
    void (*maxMinGroup)(bool shown) = nullptr;         // the max/min group with RESET
    void (*sampleLed)(bool lit) = nullptr;             // the trigger LED, lit for a recorded sample
    // the video profile with a threshold curve, and a dashed preview over it (or none)
    void (*videoThreshold)(const std::uint16_t* threshold, const std::uint16_t* preview) = nullptr;
    // calibration: the current calibration record on its pages, the resolution line of its info
    void (*calibrationRecord)() = nullptr;
    void (*resolutionLine)(const char* line) = nullptr;
    // recorder: the mode the sensor sends its data in (the interval counts for STATIC(REC) only)
    void (*recorderMode)(int rs232Mode) = nullptr;
    // each owner dims or undims its own buttons while something keeps the sensor busy
    void (*acquisitionBusy)(Busy what, bool on) = nullptr;
    void (*parametersBusy)(Busy what, bool on) = nullptr;
    void (*recorderBusy)(Busy what, bool on) = nullptr;
};

// Calls the show `member` of `shows` with `values` when its owner installed
// it, e.g. Show(ctx.shows, &PageShows::upperToleranceMm, 1.25).
template <typename... Params, typename... Values>
void Show(const PageShows& shows, void (*PageShows::*member)(Params...), Values&&... values) {
    if (auto show = shows.*member) show(std::forward<Values>(values)...);
}

void ShowParameterTargetButtons(const PageShows& shows, ParameterTarget target);
void ShowEvaluationEnd(const PageShows& shows, int pixel);
void ShowCalibrationRecordPages(const PageShows& shows);
// Every owner's buttons for `what` starting (on) or ending.
void ShowBusy(const PageShows& shows, Busy what, bool on);

// The same on the panel's context (ThePanelContext().shows); kept while
// callers move to the context they are given.
// The owners fill in their own members.
PageShows& InstalledPageShows();

template <typename... Params, typename... Values>
void Show(void (*PageShows::*member)(Params...), Values&&... values) {
    Show(InstalledPageShows(), member, std::forward<Values>(values)...);
}

void ShowParameterTargetButtons(ParameterTarget target);
void ShowEvaluationEnd(int pixel);
void ShowCalibrationRecordPages();
void ShowBusy(Busy what, bool on);
