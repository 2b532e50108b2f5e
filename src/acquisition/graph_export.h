// Saving the roll graph or the video graph, whichever is shown: Ctrl+S the
// picture (PNG or PDF), Ctrl+Shift+S its data (CSV). What is saved is the
// graph as it was when the key was pressed; the file dialog waits for the link.
#pragma once

#include <string>

#include "graph.h"

class AcquisitionFeature;

// What the key press took from the graph; written once a file is chosen.
struct PendingExport {
    bool picture = false;  // else the data
    bool roll = false;     // else the video graph
    ui::GraphPicture image;
    std::string csv;
};

struct GraphExport {
    PendingExport pending;
    // A dialog of an export is open: a second press waits for it to close.
    bool saving = false;
};

// Installs both keys on the main window.
void InstallGraphExport(AcquisitionFeature& feature);

// ---- the files' contents, apart from the window ----

// `value` with `decimals` decimals and '.' as decimal separator, whatever the locale.
std::string FixedText(double value, int decimals);

// CSV of the roll graph: a header row, then one row per sample, oldest first,
// numbered from 1: the six traces in their order (upper limit, lower limit,
// teach value, measurement value, extreme B, extreme A). traces[t] holds
// `samples` values of trace t + 1. Lines end in CR LF.
std::string RollGraphCsv(const double* const traces[6], int samples, bool millimetres, int decimals);

// CSV of the video graph: a header row, then one row per point: position
// (pixels or millimetres, with `decimals`), video signal and threshold (levels).
std::string VideoGraphCsv(const double* position, const double* signal, const double* threshold, int points,
                          bool millimetres, int decimals);

// The name a picture is saved under: ".png" added to a name without an
// extension; empty when the extension is neither ".png" nor ".pdf".
std::string PictureFileName(const std::string& chosen);
