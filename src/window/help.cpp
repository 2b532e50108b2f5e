/*
 * Shows the help text of a control in the help panel, placed near that control. A right click
 * passes through HelpOnRightClick to ShowHelp, which finds the control's row in the constant
 * table, has place turn the row's rule number into a position, and has keepInside pull that
 * position into the main window before the panel is moved and filled. Nothing is remembered
 * between calls: the rectangles are measured anew at each showing, so the help follows a resized
 * window.
 */
#include "help.h"

#include <algorithm>
#include <iterator>

#include "form.h"
#include "panel_window.h"
#include "ui.h"

namespace {

// Placement rules: tab is the main tab control on the main window, nested the
// CalibPage's tab control, ctl the control on its own panel, roll the roll graph.
//   1 controls of the EVAL, OPTICS, RECORDER and CONNECT pages:
//        top tab.top + ctl.top + 25, left tab.left + tab.width + 5
//   2 controls of the calibration steps page:
//        top tab.top + nested.top + ctl.top + 25, left tab.left + nested.left + nested.width + 5
//   3 WRITE-XF: as 2, without the 25
//   4 main window buttons and switches: top ctl.top + 25, left ctl.left + ctl.width + 5
//   5 SEND: top ctl.top - 25, left ctl.left + ctl.width + 15
//   6 GET:  top ctl.top - 45, left ctl.left + ctl.width + 15
//   7 E-BEG: top ctl.top, left ctl.left + ctl.width + 5
//   8 E-END: top ctl.top, left ctl.left - ctl.width - 200
//   9 both graphs (they lie on top of each other): top roll.top + 25, left roll.left + 25,
//     read from whichever of the two is shown
constexpr HelpEntry kHelp[] = {
    {form::MAINPANEL_NEDITEdgeLeft, 7,
     "E-BEG:\n" "Set evaluation begin at the sensor.\n" "The evaluation is starting with this pixel!"},
    {form::MAINPANEL_NEDITEdgeRight, 8,
     "E-END:\n" "Set evaluation end at the sensor\n" "The evaluation ends with this pixel!"},
    {form::MAINPANEL_GRAPHVideo, 9,
     "VIDEO-GRAPH-WINDOW:\n" "Visualizes the actual video signal\n" "of the linear-image-sensor. The video signal\n" "represents the analog-value of each pixel."},
    {form::MAINPANEL_BINSWmillimeter, 4,
     "MM/PIXEL SWITCH:\n" "With this switch, the scaling of the Y-axis can be \n" "switched between [mm] or [pixel]."},
    {form::MAINPANEL_TOGGButtonZoom, 4,
     "ZOOM-TOGGLE-BUTTON:\n" "Activate / Deactivate automatic zoom function of the y-axis.  The y-axis is scaled automatically to the measurement-values."},
    {form::MAINPANEL_GRAPHRaw, 9,
     "ROLL-GRAPH-WINDOW:\n" "Visualizes the actual measurement value\n" "in pixel. The Graph is displayed in a\n" "'roll-mode', the latest value is rolling from\n" "the left (index=100) to the right."},
    {form::MAINPANEL_BTNRun, 4,
     "RUN-BUTTON:\n" "Start the continuosly serial RS232-data-\n" "transfer between PC and sensor...\n" "A frame of 16 meas.-values is transferred!"},
    {form::MAINPANEL_BTNVideo, 4,
     "VIDEO-BUTTON:\n" "Transfer video-signal (pixel information)\n" "= intensity profile of the linear-image sensor\n" "via the serial communication interface to the PC."},
    {form::MAINPANEL_BTNStop, 4,
     "STOP-BUTTON:\n" "Stop the serial RS232-data-transfer\n" "between PC and sensor."},
    {form::MAINPANEL_ButtonReset, 4,
     "RESET-BUTTON:\n" "Reset the actual maxima und minima\n" "values at the analog output /PIN8/ of the sensor.\n" "No software/hardware reset is done !"},
    {form::MAINPANEL_BTNSend, 5,
     "SEND-BUTTON:\n" "Send parameter-frame to EEPROM- or\n" "RAM-memory of the sensor!"},
    {form::MAINPANEL_BTNGet, 6,
     "GET-BUTTON:\n" "Get parameter-frame of sensor\n" "from EEPROM- or RAM-memory ..."},
    {form::EVALPAGE_DROPevalmode, 1,
     "EVALUATION-MODE:\n" "Drop-down element to select an evaluation mode at the sensor."},
    {form::EVALPAGE_DROPintrgMode, 1,
     "INTERNAL-TRIGG-MODE:\n" "Drop-down element to select an internal trigger mode at the sensor."},
    {form::EVALPAGE_NUMtrgPix, 1,
     "MIN-TRIGGER-PIXEL:\n" "Numerical input to set the minimum number of dark-pixel for the internal-trigger event at the sensor."},
    {form::EVALPAGE_DROPpolarity, 1,
     "POLARITY:\n" "Drop-down element to change the polarity (0V,+24VDC) of the digital outputs OUT0,OUT1,(OUT2) of the sensor."},
    {form::EVALPAGE_DROPoutmode, 1,
     "OUT-MODE:\n" "Drop-down element to select a working mode\n" "for the digital outputs OUT0,OUT1,(OUT2),\n" "of the sensor."},
    {form::EVALPAGE_DROPaverage, 1,
     "AVERAGE:\n" "Number N of line-scans which are stored\n" "in a ring-buffer. On each main-loop-cycle\n" "a mean-value is calculated out of the ring-buffer.\n" "The switching frequency is reduced by 1/N .\n"},
    {form::EVALPAGE_DROPanaMode, 1,
     "ANALOG-OUT:\n" "Drop-down element to preset the mode of the \n" " analog out. The analog-output is connected to /pin8/red/ of the 8-pole socket."},
    {form::EVALPAGE_DROPzoomMode, 1,
     "ZOOM-MODE:\n" "Drop-down element to preset the zoom mode of the analog output."},
    {form::EVALPAGE_NEDITToleranceUP, 1,
     "TOLERANCE-HIGH:\n" "Numerical input field to preset the upper\n" "tolerance limit in [pixel] at the hardware."},
    {form::EVALPAGE_NEDITToleranceLO, 1,
     "TOLERANCE-LOW:\n" "Numerical input field to preset the lower tolerance limit in [pixel] at the sensor."},
    {form::EVALPAGE_NEDITTeach, 1,
     "TEACH-VALUE [Pixel]:\n" "Edit-field to preset the pixel-position of the setpoint value == teach value."},
    {form::EVALPAGE_ButtonTeach, 1,
     "TEACH-BUTTON:\n" "Start teach procedure at sensor.\n" "The actual pixel-position == teach value"},
    {form::OPTICSPAGE_SLIDEpower, 1,
     "POWER:\n" "With this slider, the power of the light-\n" "source at the transmitter unit can be set."},
    {form::OPTICSPAGE_SLIDEVideoThreshold, 1,
     "V-THD:\n" "With this slider, the video-threshold for the calculation of the edges can be set. It is displayed by the green horiz. line!"},
    {form::OPTICSPAGE_DROPvthdmode, 1,
     "VIDEO-THRESHOLD-MODE:\n" "FIX_VTHD:   Horizontal video-threshold is used. \n" "AUTO_TRACK: Video-thd is tracked to intensity profile.\n" "TC_LEFT: Video-thd correction - use first-begin pixels \n" "TC_RIGHT: Video-thd correction - use right-end pixels."},
    {form::OPTICSPAGE_CBTNSaveThreshold, 1,
     "REFRESH VIDEO-THD:\n" "With this button the actual video-threshold is stored to the EEPROM of the sensor.\n" "ATTENTION: LIGHT-MEASURING SECTION MUST BE FREE !"},
    {form::OPTICSPAGE_BINSWTarget, 1,
     "TARGET SWITCH\n" "Select storage location for video-threshold.\n" "RAM:    store in volatile RAM memory.\n" "EEPROM: store in nonvolatile EEPROM."},
    {form::OPTICSPAGE_DROP_Trig0Mode, 1,
     "EXT-IN0-TRIG-MODE:\n" "Select a working-mode at DURAX-sensor for the external IN0 digital input <pin3> wire of the 8-pole. female connector."},
    {form::OPTICSPAGE_DROP_Trig1Mode, 1,
     "EXT-IN1-TRIG-MODE:\n" "Select a working-mode at DURAX-sensor for the external IN1 digital input <pin4> wire of the 8-pole. female connector."},
    {form::OPTICSPAGE_DROP_FilterType, 1,
     "SMOOTH-VIDEO-SIGNAL:\n" "Activate/Deactivate digital filtering of the video-signal. A moving average of n-th order is applied to the video-data."},
    {form::OPTICSPAGE_DROPopMode, 1,
     "CCD-OPERATION-MODE:\n" "With this binary-switch the operation mode of the ccd-cmos linear-sensor-array is set."},
    {form::OPTICSPAGE_DROPhardware, 1,
     "HARDWARE OPERATION-MODE:\n" "Drop-down element to enable or disable harware components e.g. the button or potentiometer at the sensor-housing."},
    {form::CONNECTPAGE_CBTNGenerateHWInfoFile, 1,
     "GENERATE HARDWARE INFO:\n" "Generate a hardware-specific info-file of sensor settings: firwmware version, parameter settings, calibration data."},
    {form::CONNECTPAGE_DROPComType, 1,
     "COMUNICATION PROTOCOL:\n" "Select the type of the data-transfer:\n" "\n" "RS-232: 3-wire serial RS-232 interface. \n" "TCP/IP: data transfer via network protocol."},
    {form::CONNECTPAGE_NUMrs232comport, 1,
     "SELECT-COM-PORT [1..256]:\n" "Numerical input to select a valid port number for the RS232 COM port.\n" "Valid COM: 1 ... 256"},
    {form::CONNECTPAGE_CBTNTryToConnect, 1,
     "TRY TO CONNECT BUTTON:\n" "Outputs a serial data-frame to sensor and\n" "waiting for an echo! The data-frame is sent\n" "with the preset baudrate and rs232port port number."},
    {form::CONNECTPAGE_CBTNDisconnect, 1,
     "DISCONNECT:\n" "Disconnect and close transmisson port."},
    {form::CONNECTPAGE_CBTNAcceptComSetting, 1,
     "ACCEPT COM SETTINGS BUTTON:\n" "Exit the CONNECT-popup-window !\n" "Store actual settings for baudrate and com port number."},
    {form::CONNECTPAGE_DROPBaudRate, 1,
     "SELECT BAUDRATE:\n" "Select a valid baudrate for rs-232 data transfer at sensor hardware."},
    {form::CONNECTPAGE_CBTNChangeBaudRate, 1,
     "CHANGE BAUDRATE:\n" "Change baudrate at sensor hardware: \n" "ATTENTION: Baudrate is stored in volatile RAM.\n" "Activate SEND + EEPROM for nonvolatile change!"},
    {form::CALIBSTEPSPAGE_ButtonAcceptObject1, 2, "ACCEPT-1\n" "Accept pixel value of object 1"},
    {form::CALIBSTEPSPAGE_ButtonAcceptObject2, 2, "ACCEPT-2\n" "Accept pixel value of object 2"},
    {form::CALIBSTEPSPAGE_CheckStep1, 2,
     "DIAMETER-1 CHECK\n" "Start calibration with object1:\n" "Place object1 in light-meas. section \n"
     "Enter diameter and push Accept.\n"},
    {form::CALIBSTEPSPAGE_NUMdiameter1, 2,
     "DIAMETER-1 [\xB5m]\n" "Numerical input field to set diameter of the 1st calibration-object in micron [\xB5m]"},
    {form::CALIBSTEPSPAGE_CheckStep2, 2,
     "DIAMETER-2 CHECK\n" "Start calibration with object2:\n" "Place object2 in light-meas. section \n"
     "Enter diameter and push Accept.\n"},
    {form::CALIBSTEPSPAGE_NUMdiameter2, 2,
     "DIAMETER-2 [\xB5m]\n"
     "Numerical input field to set the diameter of the 2nd calibration objedt in micron [\xB5m]."},
    {form::CALIBSTEPSPAGE_ButtonSaveCalValues, 3,
     "WRITE-XF\n" "Write two-point calibration values:\n" "SLOPE [\xB5m/pixel] and Offset[\xB5m]. \n"
     "to non-volatile EEPROM-memory at sensor."},
    {form::CALIBSTEPSPAGE_ButtonDoFit, 2,
     "CALC\n" "Calculate two-point calibration values:\n" "SLOPE [\xB5m/pixel] and Offset[\xB5m]. \n"
     "Push WRITE-XF button to strore at sensor."},
    {form::CALIBSTEPSPAGE_CBTNDiscardCalib, 2,
     "DISCARD:\n" "Exit calibration procedure without saving the values:"},
    {form::CALIBSTEPSPAGE_NUMslope, 2,
     "SLOPE [\xB5m/pixel]\n"
     "Numerical input field to set the slope-value [pixel/\xB5m] at the sensor. This SLOPE value is used in the "
     "calculation formula:\n" "[micrometer-value] = [SLOPE]*pixel + offset[\xB5m]"},
    {form::CALIBSTEPSPAGE_NUMoffset, 2,
     "OFFSET [\xB5m]\n"
     "Numerical input field to set an offset value in microns [\xB5m] at the sensor. This OFFSET is added in the "
     "calculation formula: \n" "[micrometer-value] = [slope]*pixel + OFFSET[\xB5m]"},
    {form::RECORDERPAGE_DROPrs232mode, 1,
     "RS-232-MODE for meas-data output:\n" "STATIC(REC):= recorder activates transfer \n"
     "EXT-IN0-L/H:= trigg. transfer with recorder.\n" "EXT-IN0-L/H(3-BYTE):= triggerd 3-Byte trans.\n"
     "CONTINUOUS := automatic 3-Byte transfer."},
    {form::RECORDERPAGE_NUMsample, 1,
     "SAMPLES [MAX 32000]:\n" "Specify the number of samples to \n" "be recorded. \n" "Minimum: 1 sample \n"
     "Maximum: 32000 samples "},
    {form::RECORDERPAGE_NUMinctime, 1,
     "TIME-INTERVAL [0.1 ..3600] sec:\n" "Specify time interval between two \n" "single recording-events.\n"
     "Minimum: 0.1 sec (fastest recording)\n" "Maximum: 3600 sec (store once per hour) "},
};

// The members stand in the order in which GetCtrlBoundingRect takes its outputs: top, left,
// height, width, not the more common left, top, width, height. Swapping two of them would still
// compile and misplace the help.
struct Rect {
    int top = 0, left = 0, height = 0, width = 0;
};

// The rectangle is relative to the panel the control lies on. For a control on a tab page, place
// therefore adds the offsets of the tab controls around it to reach main window coordinates.
Rect rectOf(int panel, int control) {
    // Starts as zeros, so an output that the call leaves unwritten still gives place a defined
    // number to add.
    Rect r;
    ui::GetCtrlBoundingRect(panel, control, &r.top, &r.left, &r.height, &r.width);
    return r;
}

// Turns a rule of the list above into the help panel's top left corner in main window coordinates.
// The result is the wish of the rule alone: it may be negative or reach past the window, and
// ShowHelp passes it through keepInside afterwards. Both outputs are written on every path.
void place(const PanelHandles& panels, int rule, int panel, int control, int* top, int* left) {
    const Rect ctl = rectOf(panel, control);
    switch (rule) {
        case 1: {
            // With the tab at top 40, left 10 and width 600, a control at top 30 gets its help at
            // top 95 and left 615. The control's own left is not used, so the help of all controls
            // on these pages lines up in one column beside the tab.
            const Rect tab = rectOf(panels.main, form::MAINPANEL_TABmain);
            *top = tab.top + ctl.top + 25;
            *left = tab.left + tab.width + 5;
            return;
        }
        case 2:
        case 3: {
            // Two tab controls lie around these controls, so two offsets are added. With tab.top
            // 40, nested.top 20 and ctl.top 100 the help's top is 185 under rule 2 and 160 under
            // rule 3. With tab.left 10, nested.left 15 and nested.width 500 its left is 530 under
            // both.
            const Rect tab = rectOf(panels.main, form::MAINPANEL_TABmain);
            const Rect nested = rectOf(panels.calib, form::CALIBPAGE_TABcalib);
            *top = tab.top + nested.top + ctl.top + (rule == 2 ? 25 : 0);
            *left = tab.left + nested.left + nested.width + 5;
            return;
        }
        // Starts above the control. A control at top 20 gives -5, which keepInside raises to 0.
        case 5:
            *top = ctl.top - 25;
            *left = ctl.left + ctl.width + 15;
            return;
        // Differs from rule 5 in height alone: the help begins 20 higher for a control at the same
        // top.
        case 6:
            *top = ctl.top - 45;
            *left = ctl.left + ctl.width + 15;
            return;
        // The help's top is level with the control's, without the 25 that the default rule adds.
        case 7:
            *top = ctl.top;
            *left = ctl.left + ctl.width + 5;
            return;
        // Puts the help to the left of its control. The 200 is room for the panel, whose real
        // width is not asked here: a control at left 700 and width 60 gives 440, while one at left
        // 150 gives -110, which keepInside moves to 0.
        case 8:
            *top = ctl.top;
            *left = ctl.left - ctl.width - 200;
            return;
        case 9: {
            // Both graphs lie in one place, but only the one shown has been laid
            // out lately: a hidden graph keeps a stale or empty rectangle.
            int rollShown = 1;
            // Starts at 1, so the roll graph is measured if the attribute is not delivered.
            ui::GetCtrlAttribute(panels.main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible, &rollShown);
            // The graph measured may be another than the one clicked. `ctl` is not used under this
            // rule, as it could be the rectangle of the hidden graph.
            const Rect roll = rectOf(panels.main, rollShown ? form::MAINPANEL_GRAPHRaw : form::MAINPANEL_GRAPHVideo);
            *top = roll.top + 25;
            *left = roll.left + 25;
            return;
        }
        // Rule 4 has no case of its own and lands here, as does any number without one. A new rule
        // entered in kHelp but not in this switch is placed like the help of a main window button.
        default:
            *top = ctl.top + 25;
            *left = ctl.left + ctl.width + 5;
            return;
    }
}

// The HelpPanel is a child of the main window and shows only what lies
// inside it: a position that would cut the text (the right or bottom edge for
// the buttons under the graph, the top or left edge for SEND, GET and E-END)
// moves in just far enough. Where the rule's position fits, it stays.
void keepInside(const PanelHandles& panels, int* top, int* left) {
    // The lower limit is applied last and so wins: if the help panel is larger than the window,
    // the upper limit is negative and the result is 0, which keeps the beginning of the text in
    // view. Otherwise, with a window 800 wide and a panel 300 wide, a left of 615 becomes 500 and
    // a left of 440 stays.
    int width = 0, height = 0, windowWidth = 0, windowHeight = 0;
    ui::GetPanelAttribute(panels.help, ui::kPanelWidth, &width);
    ui::GetPanelAttribute(panels.help, ui::kPanelHeight, &height);
    ui::GetPanelAttribute(panels.main, ui::kPanelWidth, &windowWidth);
    ui::GetPanelAttribute(panels.main, ui::kPanelHeight, &windowHeight);
    *left = std::max(0, std::min(*left, windowWidth - width));
    *top = std::max(0, std::min(*top, windowHeight - height));
}

}  // namespace

// Searches by the control's number alone, without its panel, and the first matching row wins.
// Controls with help must therefore have numbers that differ across all panels; two sharing one
// would both get the earlier row. The pointer leads into the constant table and stays valid while
// the program runs.
const HelpEntry* HelpOf(int control) {
    for (const HelpEntry& e : kHelp)
        if (e.control == control) return &e;
    return nullptr;
}

// Gives the whole table in its written order, for a caller that wants to walk all rows. `count`
// may be null when the number is not needed; it is taken from the array itself, so it follows when
// rows are added or removed.
const HelpEntry* HelpTable(int* count) {
    if (count) *count = int(std::size(kHelp));
    return kHelp;
}

// `panel` must be the panel the control lies on, since the control is measured there; the table
// row does not name it.
void ShowHelp(PanelWindow& window, int panel, int control) {
    const HelpEntry* e = HelpOf(control);
    // A control without a row changes nothing: a help panel already on screen keeps its place and
    // text.
    if (!e) return;
    const PanelHandles& panels = window.panels;
    int top = 0, left = 0;
    place(panels, e->rule, panel, control, &top, &left);
    // Has to follow place, because it corrects the position found there, and to come before the
    // attributes are set from it.
    keepInside(panels, &top, &left);
    // The panel is moved before it is displayed, so that it does not come up first at the place of
    // the control explained before.
    ui::SetPanelAttribute(panels.help, ui::kPanelTop, top);
    ui::SetPanelAttribute(panels.help, ui::kPanelLeft, left);
    ui::DisplayPanel(panels.help);
    ui::ResetTextBox(panels.help, form::HELPPANEL_TEXThelp, e->text);
}

// True means that the event was a right click on a control with help and has been dealt with here;
// on false nothing was shown and the event is still the caller's to handle.
bool HelpOnRightClick(PanelWindow& window, int panel, int control, int event) {
    // The event is compared first, so the table is searched for right clicks alone and not for
    // each event a control sends. ShowHelp repeats the search because it can also be called
    // directly.
    if (event != ui::kEventRightClick || !HelpOf(control)) return false;
    ShowHelp(window, panel, control);
    return true;
}
