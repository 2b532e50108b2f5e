// What the features of one panel share: the sensor session they talk to, the
// window they show it in, and the shows through which one feature has
// another feature's page show something.
#pragma once

#include "acquisition_state.h"
#include "page_shows.h"

class SensorSession;
struct PanelWindow;

struct PanelContext {
    PanelContext(SensorSession& sensor, PanelWindow& shownIn) : session(sensor), window(shownIn) {}
    PanelContext(const PanelContext&) = delete;
    PanelContext& operator=(const PanelContext&) = delete;

    SensorSession& session;
    PanelWindow& window;
    // Each owner installs its own shows with its callbacks.
    PageShows shows;
    // What the acquisition does for the others: start RUN, show the newest frame.
    AcquisitionHooks hooks;
};

