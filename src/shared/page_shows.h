// What one feature shows on a page another feature owns goes through the
// page's owner: the owner installs its functions here when its callbacks are
// installed, and the others call the Show functions below. A show no owner
// installed shows nothing (a window without that feature).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "acquisition_state.h"
#include "model_table.h"

// What keeps the sensor busy, for the buttons each feature dims meanwhile.
enum class Busy : int {
    Cycle,        // a RUN or VIDEO loop
    Recording,    // the data recorder
    CalibrationEdit,  // the calibration-data edit mode
};

// Why no sensor answers, for the buttons each owner dims meanwhile: the link
// was closed (DISCONNECT), or no compatible sensor was identified on it.
enum class SensorAbsence : int {
    NoLink,
    NoSensor,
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
    // parameters: the live teach value, and tolerance and teach in mm, on EVAL
    std::function<void(int teach, double upperMm, double lowerMm, double teachMm)> evaluationLive;
    // calibration: the live pixel value into the checked capture step
    std::function<void(int pixel)> calibrationStepsPixel;
    // shell: the connection settings brought to the front
    std::function<void()> connectionPage;
    // What the shell has each owner show: the model identification planned,
    // the start values, and the sensor's buttons while no sensor answers.
    // parameters: the model's EVAL / OPTICS lists, enables and store target;
    // the baud rate and whether its drop-down shows (RS-232 only); SAVE
    // THRESHOLD dimmed for a fixed threshold
    std::function<void(const model_table::ModelPlan& plan)> parametersModel;
    std::function<void(int baudIndex)> baudRate;
    std::function<void(bool shown)> baudRateShown;
    std::function<void(int thresholdMode)> saveThresholdButton;
    // acquisition: the model's decimals, trigger display and OUT1 LED; the
    // pixel bar at start-up; the MM/PIXEL switch as the settings file left it;
    // STOP takes the focus
    std::function<void(const model_table::ModelPlan& plan)> acquisitionModel;
    std::function<void(int pixelCount, int teach, int evalBegin, int evalEnd, int lowerTolerance, int upperTolerance)>
        pixelBarStart;
    std::function<void(bool millimetres)> millimetreSwitch;
    std::function<void()> stopFocus;
    // calibration: the model's info lines, the serial number and hardware type
    std::function<void(const model_table::ModelPlan& plan, int serialNumber, int orderNumber)> calibrationModel;
    // recorder: the date shown beside the record file
    std::function<void(const char* date)> recordDate;
    // each owner dims (on) or undims its own buttons that talk to the sensor
    std::function<void(SensorAbsence why, bool on)> acquisitionAbsent;
    std::function<void(SensorAbsence why, bool on)> parametersAbsent;
    std::function<void(SensorAbsence why, bool on)> calibrationAbsent;
    std::function<void(SensorAbsence why, bool on)> recorderAbsent;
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

// Every owner's buttons that talk to the sensor dimmed (on) or undimmed for `why`.
inline void ShowSensorAbsent(const PageShows& shows, SensorAbsence why, bool on) {
    for (auto member : {&PageShows::acquisitionAbsent, &PageShows::parametersAbsent, &PageShows::calibrationAbsent,
                        &PageShows::recorderAbsent})
        Show(shows, member, why, on);
}
