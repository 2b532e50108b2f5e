// What one feature shows on a page another feature owns goes through the
// page's owner: the owner installs its functions here when its callbacks are
// installed, and the others call the Show functions below. A show no owner
// installed shows nothing (a window without that feature).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "acquisition_state.h"

// What keeps the sensor busy, for the buttons each feature dims meanwhile.
enum class Busy : int {
    Cycle,        // a RUN or VIDEO loop
    Recording,    // the data recorder
    CalibrationEdit,  // the calibration-data edit mode
};

// Each show is installed by its owner and may carry the owner's object.
struct PageShows {
    // parameters: the RAM / EEPROM / FILE buttons, E-END
    std::function<void(ParameterTarget target)> parameterTarget;
    std::function<void(int pixel)> evaluationEnd;
    // acquisition: what the parameters set on the measurement and video displays
    std::function<void(double mm)> upperToleranceMm;  // UPPER-TOL [mm]
    std::function<void(double mm)> lowerToleranceMm;  // LOWER-TOL [mm]
    std::function<void(int intTriggerMode)> triggerDisplay;  // TRIGG-PIX / DARK-PIX and its LEDs
    std::function<void(int thresholdMode)> referenceDisplays;  // REF-LEFT / REF-RIGHT dimmed or not
    std::function<void(int teach)> pixelBarTeach;  // the teach mark of the pixel bar
    std::function<void(int pixelCount, int evalBegin, int evalEnd)> pixelBarMarks;  // its scale and window
    std::function<void()> videoGraph;  // the video graph in place of the roll graph
    std::function<void(bool shown)> maxMinGroup;  // the max/min group with RESET
    std::function<void(bool lit)> sampleLed;  // the trigger LED, lit for a recorded sample
    // the video profile with a threshold curve, and a dashed preview over it (or none)
    std::function<void(const std::uint16_t* threshold, const std::uint16_t* preview)> videoThreshold;
    // calibration: the current calibration record on its pages, the resolution line of its info
    std::function<void()> calibrationRecord;
    std::function<void(const char* line)> resolutionLine;
    // recorder: the mode the sensor sends its data in (the interval counts for STATIC(REC) only)
    std::function<void(int rs232Mode)> recorderMode;
    // each owner dims or undims its own buttons while something keeps the sensor busy
    std::function<void(Busy what, bool on)> acquisitionBusy;
    std::function<void(Busy what, bool on)> parametersBusy;
    std::function<void(Busy what, bool on)> recorderBusy;
};

// Calls the show `member` of `shows` with `values` when its owner installed
// it, e.g. Show(ctx.shows, &PageShows::upperToleranceMm, 1.25).
template <typename Signature, typename... Values>
void Show(const PageShows& shows, std::function<Signature> PageShows::*member, Values&&... values) {
    if (const auto& show = shows.*member) show(std::forward<Values>(values)...);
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

template <typename Signature, typename... Values>
void Show(std::function<Signature> PageShows::*member, Values&&... values) {
    Show(InstalledPageShows(), member, std::forward<Values>(values)...);
}

void ShowParameterTargetButtons(ParameterTarget target);
void ShowEvaluationEnd(int pixel);
void ShowCalibrationRecordPages();
void ShowBusy(Busy what, bool on);
