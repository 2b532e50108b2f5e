#include "recorder_shows_for_shell.h"

#include "form.h"
#include "look.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "ui.h"

void InstallRecorderShowsForShell(PanelContext& context) {
    const PanelHandles& panels = context.window.panels;
    PageShows& shows = context.shows;
    shows.recordDate = [&panels](const char* date) { ui::SetCtrlVal(panels.recorder, form::RECORDERPAGE_TEXTrecDate, date); };
    // START RECORD goes with the link: dimmed after a DISCONNECT, back once a sensor is connected.
    shows.recorderAbsent = [&panels](SensorAbsence why, bool on) {
        if (why == SensorAbsence::NoLink) look::SetDimmed(panels.recorder, form::RECORDERPAGE_CBTNStartRecord, on);
    };
}
