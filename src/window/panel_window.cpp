/*
 * Sets the window's texts at construction; the panel handles start at 0.
 */
#include "panel_window.h"

#include "build_info.h"

PanelWindow::PanelWindow() : texts{build_info::kProductName, BuildText()} {}
