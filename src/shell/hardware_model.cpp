/*
 * Carries a sensor model that was read over the link into the session and the pages.
 * ApplyHardwareModel reads it and passes it on; ShowIdentifiedModel can also be called with a
 * model read earlier, as identification does. The pages get their plan before the display units
 * are applied.
 */
#include "hardware_model.h"

#include <cmath>
#include <cstring>

#include "app.h"
#include "identification.h"
#include "link.h"
#include "measurement_display.h"
#include "model.h"
#include "model_table.h"
#include "page_shows.h"

namespace {

// Each page shows its part of the plan through its owner.
void applyPlan(PanelApp& app, const IdentifiedModel& model) {
    SensorSession& session = app.session;
    const PageShows& shows = app.context.shows;
    const model_table::ModelPlan& plan = model.plan;
    Show(shows, &PageShows::calibrationModel, plan, int(session.hardware.serialNumber), int(session.hardware.orderNumber));
    Show(shows, &PageShows::parametersModel, plan);
    Show(shows, &PageShows::acquisitionModel, plan);
    session.profile = plan.profile;
    std::memcpy(session.pixelAxisMm, model.pixelAxisMm, sizeof session.pixelAxisMm);
}

}  // namespace

int ApplyHardwareModel(PanelApp& app) {
    SensorSession& session = app.session;
    IdentifiedModel model;
    model.info = session.hardware;
    ReadHardwareModel(session.link, model, session.profile);
    if (model.read < 0) session.link.setStatusText("Timeout-RS-232...");
    session.hardware = model.info;
    // A read of 0 still returns 1, but shows no model; a negative read returns 0. The hardware
    // block is stored in both cases.
    if (model.read != 1) return model.read == 0 ? 1 : 0;
    ShowIdentifiedModel(app, model);
    return 1;
}

void ShowIdentifiedModel(PanelApp& app, const IdentifiedModel& model) {
    SensorSession& session = app.session;
    session.hardware = model.info;
    std::memcpy(session.pixelAxis, model.pixelAxis, sizeof session.pixelAxis);
    applyPlan(app, model);
    ApplyDisplayUnits(app.acquisition);
}
