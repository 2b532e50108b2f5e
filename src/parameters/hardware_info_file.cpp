/*
 * Reads the sensor's hardware block over the link, asks for a file name and writes the block there
 * with the session's other data. The button callback starts this through WhenLinkFree, and every
 * outcome ends on the status line.
 */
#include "hardware_info_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "gate.h"
#include "hardware_info_writer.h"
#include "help.h"
#include "ini.h"
#include "link.h"
#include "panel_window.h"
#include "parameter_frame.h"
#include "parameters_feature.h"
#include "popup.h"
#include "status_line.h"
#include "ui.h"

namespace {

// The link's status keeps the short text, while the window's line also shows the reason.
void showNotWritten(PanelContext& ctx, const std::string& reason) {
    ctx.session.link.setStatusText("HW-INFO-FILE not written!");
    ShowStatusLine(ctx.window, ("HW-INFO-FILE not written! (" + reason + ")").c_str());
}

}  // namespace

int WriteHardwareInfoFile(const PanelContext& ctx, const char* path, const char* blockText) {
    const SensorSession& s = ctx.session;
    const ApplicationTexts& texts = ctx.window.texts;
    char version[128];
    // Product name and build text joined by a space; snprintf cuts the result at 127 characters.
    std::snprintf(version, sizeof version, "%s %s", texts.productName, texts.buildText);
    return WriteHardwareInfoFileOf(path, version, s.firmware.raw, blockText, s.parameters, s.calibration);
}

namespace {
// Adapts the call to the signature WhenLinkFree takes.
void generateFile(ParametersFeature& feature) { GenerateHardwareInfoFile(feature.ctx); }
}  // namespace

void GenerateHardwareInfoFile(PanelContext& ctx) {
    Link& link = ctx.session.link;
    std::uint8_t block[proto::kHardwareBlockSize];
    // The block is read before the file is asked for, so a failed transmission never opens the
    // dialog.
    if (ReadHardwareBlock(link, ctx.session.serviceCode, block) != 1) {
        link.setStatusText("Transmission error [GENERATE HW-INFO-FILE]!");
        link.showStatusOnLine();
        return;
    }
    link.setStatusText("Transmission [HW-INFO-FILE] successful!");
    char blockText[kHardwareBlockTextSize];
    FormatHardwareBlockText(block, blockText);

    char path[kPathSize] = "";
    const int chosen = ui::FileSelectPopup(ctx.window.texts.filesDirectory, kDefaultHardwareInfoFileName, "*.ini",
                                           "Generate Hardware Info File", "OK", false, true, true, path, int(sizeof path));
    if (chosen == ui::kFileCancelled) {
        // The block came, but no file was asked for: the transfer's success would read as a written file.
        link.setStatusText("HW-INFO-FILE not written!");
        link.showStatusOnLine();
        return;
    }
    // Whatever is neither a cancel nor one of the two kinds of chosen name counts as a dialog
    // failure.
    if (chosen != ui::kFileExisting && chosen != ui::kFileNewName) {
        showNotWritten(ctx, ui::LastErrorText());
        return;
    }
    // Cleared first, so that a failure which sets no errno is not explained by an older error. The
    // value is copied right after the call, before anything else can change it.
    errno = 0;
    const int rc = WriteHardwareInfoFile(ctx, path, blockText);
    const int systemError = errno;
    if (rc < 0) {
        showNotWritten(ctx, IniFailureReason(rc, systemError));
        return;
    }
    // Shows the success text set after the transmission, held back until the file is written.
    link.showStatusOnLine();
}

int CC_CBTNGenerateHWInfoFile(int panel, int control, int event, void* data, int, int) {
    auto& feature = *static_cast<ParametersFeature*>(data);
    PanelContext& ctx = feature.ctx;
    if (HelpOnRightClick(ctx.window, panel, control, event)) return 0;
    switch (event) {
        case ui::kEventLeftClick:
            // The left click only sets the acquisition to idle; the file is generated on the
            // commit event.
            ctx.session.acquisition.state = kAcqIdle;
            break;
        case ui::kEventCommit:
            WhenLinkFree(feature, generateFile);
            break;
        default:
            break;
    }
    return 0;
}
