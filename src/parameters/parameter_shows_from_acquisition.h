// What the acquisition has the EVAL page show with every frame.
#pragma once

struct PanelContext;

// The live teach value, and the tolerance half-widths and the teach value in
// millimetres, written into the page's fields.
void InstallParameterShowsFromAcquisition(PanelContext& context);
