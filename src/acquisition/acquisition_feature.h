// One panel's acquisition feature: RUN and VIDEO, the main window's graphs,
// indicators and statistics.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include "panel_context.h"

class AcquisitionFeature {
public:
    explicit AcquisitionFeature(PanelContext& context) : ctx(context) {}
    AcquisitionFeature(const AcquisitionFeature&) = delete;
    AcquisitionFeature& operator=(const AcquisitionFeature&) = delete;

    PanelContext& ctx;
};
