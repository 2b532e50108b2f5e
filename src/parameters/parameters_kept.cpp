// The old forms of the parameters' functions, on the panel's session and
// context: kept while callers (the shell, tests, the fuzz harnesses) move to
// the session or context they are given. Nothing in this folder calls them.
#include "hardware_info_file.h"
#include "panel_context.h"
#include "parameter_controls.h"
#include "parameter_frame.h"
#include "parameter_transfer.h"
#include "parameter_view.h"
#include "session.h"

int WriteParameterFile(const char* path) { return WriteParameterFile(PanelSession(), path); }
int WriteHardwareInfoFile(const char* path, const char* blockText) {
    return WriteHardwareInfoFile(ThePanelContext(), path, blockText);
}
void GetParameterFrame(ParameterTarget target) { GetParameterFrame(ThePanelContext(), target); }
void BuildParameterFrame() { BuildParameterFrame(ThePanelContext()); }
void ApplyParameterFrame() { ApplyParameterFrame(ThePanelContext()); }
void ShowToleranceFields(int hardwareMode) { ShowToleranceFields(ThePanelContext(), hardwareMode); }
void ApplyMaxMinDisplay(int analogOutMode) { ApplyMaxMinDisplay(ThePanelContext(), analogOutMode); }
void ApplyTriggerCoupling(int mode) { ApplyTriggerCoupling(ThePanelContext(), mode); }
