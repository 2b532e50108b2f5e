// The EvalPage and OpticsPage controls: the rules they apply on the PC side
// while the user edits them, the teach button and the store-threshold button.
#pragma once

#include <cstdint>

struct PanelContext;
class ParametersFeature;

// ---- rules without a window ----

// Upper tolerance against the frame's teach value and the pixel count: a sum
// above the pixel count gives pixelCount - teach - 1. Never below 0, so a
// teach value at or past the pixel count still leaves a value the field holds.
int LimitUpperTolerance(int tolerance, int teach, int pixelCount);

// Lower tolerance against the frame's teach value: above it gives teach - 1,
// never below 0.
int LimitLowerTolerance(int tolerance, int teach);

// Teach value: above the pixel count gives pixelCount - 1, then below 1 gives 1.
int LimitTeachValue(int value, int pixelCount);

// The auto-track preview: each video point times percent / 100, truncated.
void ComputeAutoTrackPreview(const std::uint16_t* video, unsigned percent, std::uint16_t* preview, int points);

// ---- on the window ----

// Output mode, trigger-pixel field and the trigger display of the main window
// for internal trigger mode `mode`. On two-output models a trigger mode sets
// the output mode (3 for modes 1 and 2, 4 above) and locks it.
void ApplyTriggerCoupling(PanelContext& ctx, int mode);

// Threshold slider, store-threshold button, threshold line, video graph and
// reference displays for video threshold mode `mode`, from the frame's
// Video-Thd-Fix / Video-Thd-Auto. In AUTO_TRACK the graph shows the preview
// line when `rawPreview`, else the auto-track threshold line.
void ApplyThresholdMode(PanelContext& ctx, int mode, bool rawPreview);

// Teaches the sensor a new set-point and shows it: the frame's teach value,
// the teach field and its millimetres, cursor 1 of the pixel bar graph.
// 0 / -1; the StatusLine shows the outcome.
int TeachAndApply(PanelContext& ctx);

// Installs the callbacks of every control on the EvalPage and the OpticsPage,
// each with `feature` as its callback data.
void InstallParameterControlCallbacks(ParametersFeature& feature);

// The callbacks' data is the ParametersFeature they were installed with.
int CC_DROPevalmode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPintrgMode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NUMtrgPix(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPpolarity(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPoutmode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPaverage(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPanaMode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPzoomMode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NEDITToleranceUP(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NEDITToleranceLO(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_NEDITTeach(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_ButtonTeach(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_SLIDEpower(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_SLIDEVideoThreshold(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPvthdmode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_CBTNSaveThreshold(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_BINSWTarget(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROP_Trig0Mode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROP_Trig1Mode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROP_FilterType(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPopMode(int panel, int control, int event, void* data, int eventData1, int eventData2);
int CC_DROPhardware(int panel, int control, int event, void* data, int eventData1, int eventData2);
