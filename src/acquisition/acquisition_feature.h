// One panel's acquisition feature: RUN and VIDEO, the main window's graphs,
// indicators and statistics.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include "graph_export.h"
#include "measurement_display.h"
#include "panel_context.h"

class AcquisitionFeature {
public:
    explicit AcquisitionFeature(PanelContext& context);
    // Takes back the shows and hooks it installed: the context outlives it.
    ~AcquisitionFeature();
    AcquisitionFeature(const AcquisitionFeature&) = delete;
    AcquisitionFeature& operator=(const AcquisitionFeature&) = delete;

    PanelContext& ctx;
    // What the newest frames make the main window show, written at the repaint pace.
    MeasurementDisplay display;
    // A graph export waiting for its file dialog.
    GraphExport graphExport;
    // The video graph draws against the pixel axis in millimetres (else in pixels).
    bool videoMillimetres = false;
    // Who the work handed to the link's gate is, so that the same work asked
    // twice is queued once.
    struct {
        char run, video, reset, save;
    } work{};
};

// The x table the video graph draws with: the session's pixel axis in pixels
// or in millimetres.
const double* VideoAxis(const AcquisitionFeature& feature);
