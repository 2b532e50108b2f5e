// One panel's recorder feature: the RECORDER page, samples recorded into a text file.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include "panel_context.h"

class RecorderFeature {
public:
    explicit RecorderFeature(PanelContext& context) : ctx(context) {}
    RecorderFeature(const RecorderFeature&) = delete;
    RecorderFeature& operator=(const RecorderFeature&) = delete;

    PanelContext& ctx;
};
