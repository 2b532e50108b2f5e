// The parameter frame on the window: read from the controls, written into
// them with everything on the window that follows from it.
#pragma once

#include <cstdint>

struct PanelContext;

// Reads every control that shows a field into the session's parameter frame
// (Power-Mode, Para25 and Para26 keep their values), takes the threshold
// slider into Video-Thd-Auto in AUTO_TRACK and into Video-Thd-Fix otherwise,
// recomputes the fixed threshold line and shows the evaluation mode's text.
// A drop-down without a selection (no model read yet) leaves its field as it is.
void BuildParameterFrame(PanelContext& ctx);

// Corrects the session's parameter frame in place, then shows it: the
// controls, the calibration values, the threshold slider and line (video
// graph redrawn), the trigger display, the tolerance fields, the max/min
// group, the reference displays, the recorder interval, the resolution line,
// the millimetre displays and the marks of the pixel bar graph. Talks to no sensor.
void ApplyParameterFrame(PanelContext& ctx);

// The tolerance fields are dimmed while the sensor's own button and
// potentiometer set the tolerances (hardware modes 1 and 3).
void ShowToleranceFields(PanelContext& ctx, int hardwareMode);

// The max/min group is shown with an analog output mode above 0, or while
// the user keeps it shown; the display flag follows.
void ApplyMaxMinDisplay(PanelContext& ctx, int analogOutMode);

