// One panel's parameters feature: the parameter frame's pages (EVAL, OPTICS),
// its transfers to and from the sensor and its files.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include "panel_context.h"

class ParametersFeature {
public:
    explicit ParametersFeature(PanelContext& context) : ctx(context) {}
    ParametersFeature(const ParametersFeature&) = delete;
    ParametersFeature& operator=(const ParametersFeature&) = delete;

    PanelContext& ctx;
};
