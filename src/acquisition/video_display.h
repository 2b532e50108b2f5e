// The video graph's axes and rules, and the pixel bar graph.
#pragma once

#include <cstdint>

class AcquisitionFeature;

// The video graph's x axis (range, decimals) and the active x table for
// pixels or millimetres; each caller writes its own caption.
void ApplyVideoXAxis(AcquisitionFeature& feature, bool millimetres);

// Axes, caption and active x table of the video graph for the MM/PIXEL
// switch position (done when the VIDEO button is pressed).
void SetupVideoAxes(AcquisitionFeature& feature);

// Binarises a profile against a threshold: fullScale - 1 above it, 0 elsewhere.
void BinariseVideo(std::uint16_t* samples, const std::uint16_t* threshold, unsigned fullScale, int points);

// Redraws the pixel bar graph for the evaluated position, the clamped teach
// value and the two tolerance half-widths, from the current measurement
// frame and parameter frame.
void UpdatePixelBarGraph(AcquisitionFeature& feature, int position, int teach, int upper, int lower);

// E-BEG and E-END as their fields take them: a value outside the sensor's
// valid pixels is corrected (*corrected set); inside it stays as typed.
int LimitEvalBegin(int value, int firstValid, int lastValid, bool* corrected);
int LimitEvalEnd(int value, int firstValid, int lastValid, bool* corrected);

int CC_TOGGButtonRaw(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NEDITEdgeLeft(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NEDITEdgeRight(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_GRAPHVideo(int panel, int control, int event, void* data, int eventData1, int eventData2);
