// One panel's parameters feature: the parameter frame's pages (EVAL, OPTICS),
// its transfers to and from the sensor and its files.
// It reaches the session, the window and the other features' shows through
// the panel's context.
#pragma once

#include <cstdint>

#include "app_texts.h"
#include "gate.h"
#include "panel_context.h"
#include "session.h"

class ParametersFeature {
public:
    explicit ParametersFeature(PanelContext& context) : ctx(context) {}
    ParametersFeature(const ParametersFeature&) = delete;
    ParametersFeature& operator=(const ParametersFeature&) = delete;

    PanelContext& ctx;

    // The parameter file SEND or GET with the FILE target used last: the
    // file dialog opens on it the next time.
    char parameterFilePath[kPathSize] = "";
};

// Hands `work` on `feature` to the link's gate: at once when the link is
// free, else when it is. The same work asked twice waits once.
inline void WhenLinkFree(ParametersFeature& feature, void (*work)(ParametersFeature&)) {
    WhenLinkFree(feature.ctx.session.link,
                 GateWork{[&feature, work] { work(feature); },
                          reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(work))});
}
