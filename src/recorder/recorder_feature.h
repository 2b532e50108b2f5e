// One panel's recorder feature: the RECORDER page, samples recorded into a text file.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include <cstddef>

#include "panel_context.h"

class RecorderFeature {
public:
    explicit RecorderFeature(PanelContext& context) : ctx(context) {}
    // Takes its shows back: the context outlives the feature.
    ~RecorderFeature();
    RecorderFeature(const RecorderFeature&) = delete;
    RecorderFeature& operator=(const RecorderFeature&) = delete;

    PanelContext& ctx;

    // Lines counted but not written by the last recording.
    std::size_t linesLost = 0;
};
