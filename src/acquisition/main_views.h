// Views of the main window: the video graph and the roll view it shares its
// place with, and the max/min group; and what the other features have the
// measurement and video displays show (installed into the page shows).
#pragma once

#include <cstdint>

class AcquisitionFeature;
struct PanelWindow;

// Replaces the video graph's plots with the profile (red) and the threshold
// (dark green), both against the same x table; one redraw.
void PlotVideo(PanelWindow& window, const std::uint16_t* video, const std::uint16_t* threshold, const double* xTable, int points);

// The video view (video graph, its caption, RAW) in place of the roll view
// (roll graph, its caption, ZOOM), and back.
void ShowVideoView(PanelWindow& window);
void ShowRollView(PanelWindow& window);
// Only the video graph and its caption in place of the roll graph and its caption.
void ShowVideoGraph(PanelWindow& window);

// Shows or hides the max/min group with its RESET button.
void ShowMaxMinGroup(PanelWindow& window, bool shown);

// State of the RAW toggle.
bool RawOn(PanelWindow& window);

// Installs what the other features have these displays show.
void InstallMainViewShows(AcquisitionFeature& feature);
