/*
 * Saves whichever main-window graph is visible, as a picture or as CSV, in two stages. A key press
 * copies the graph into the feature's pending export, and the file dialog and the writing follow
 * once the gate finds the link free. Between the stages only the pending export carries data, so
 * frames drawn meanwhile do not change what is written. The CSV builders work on plain arrays and
 * know nothing of the window; the snapshot code reads the controls and passes them the values.
 */
#include "graph_export.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "acquisition_feature.h"
#include "acquisition_state.h"
#include "app_texts.h"
#include "form.h"
#include "gate.h"
#include "graph.h"
#include "measurement_display.h"
#include "model.h"
#include "panel_window.h"
#include "popup.h"
#include "session.h"
#include "status_line.h"
#include "ui.h"
#include "whole_file.h"

namespace {

constexpr const char* kEol = "\r\n";

// Visibility decides which graph is exported, so it has to follow the view switches in
// main_views.cpp. If the attribute cannot be read, visible stays 0 and the video graph is taken.
bool rollShown(int main) {
    int visible = 0;
    ui::GetCtrlAttribute(main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible, &visible);
    return visible != 0;
}

int millimetreDecimals(const AcquisitionFeature& feature) { return int(feature.ctx.session.profile.mmDecimals); }

// Reads the samples back from the chart control rather than from the display's history, so the CSV
// holds what is drawn.
std::string rollCsv(const AcquisitionFeature& feature) {
    const int main = feature.ctx.window.panels.main, graph = form::MAINPANEL_GRAPHRaw;
    char caption[128] = "";
    ui::GetAxisCaption(main, graph, ui::kAxisY, caption, int(sizeof caption));
    // The graph's own caption says what unit its samples were drawn in.
    const bool mm = std::strstr(caption, "[mm]") != nullptr;
    std::vector<double> values[kRollTraces];
    const double* traces[kRollTraces] = {};
    int samples = kRollSamples;
    for (int t = 0; t < kRollTraces; ++t) {
        int count = 0;
        // The call without a buffer only asks for the count; the second one fills the vector. A
        // failed read counts as 0 samples, which brings samples to 0 for all traces and leaves a
        // CSV with just its header.
        ui::GetStripChartData(main, graph, t + 1, nullptr, 0, &count);
        values[t].resize(std::size_t(count));
        if (ui::GetStripChartData(main, graph, t + 1, values[t].data(), count, &count) != ui::kOk) count = 0;
        samples = std::min(samples, count);
    }
    // Each trace is cut to the shortest one by dropping its oldest values: with samples at 10, a
    // trace of 12 loses its first 2.
    for (auto& v : values)  // the newest samples line up at the right
        if (int(v.size()) > samples) v.erase(v.begin(), v.end() - samples);
    // The pointers are taken only now because the erase above invalidates earlier ones. They point
    // into values, which must live until the CSV text is built.
    for (int t = 0; t < kRollTraces; ++t) traces[t] = values[t].data();
    return RollGraphCsv(traces, samples, mm, mm ? millimetreDecimals(feature) : 0);
}

// Takes two curves at most, so a dashed preview drawn as a third plot is not exported. With fewer
// than two plots the vectors stay empty and the result is the header alone.
std::string videoCsv(const AcquisitionFeature& feature) {
    const int main = feature.ctx.window.panels.main, graph = form::MAINPANEL_GRAPHVideo;
    // PlotVideo draws the profile first, then the threshold.
    int handles[2] = {0, 0}, plots = 0;
    ui::GetGraphPlotHandles(main, graph, handles, 2, &plots);
    std::vector<double> x, signal, thresholdX, threshold;
    auto read = [&](int handle, std::vector<double>& xs, std::vector<double>& ys) {
        int count = 0;
        if (ui::GetPlotData(main, graph, handle, nullptr, nullptr, 0, &count) != ui::kOk) return;
        xs.resize(std::size_t(count));
        ys.resize(std::size_t(count));
        ui::GetPlotData(main, graph, handle, xs.data(), ys.data(), count, &count);
    };
    if (plots >= 2) {
        read(handles[0], x, signal);
        // Both curves are drawn against the same x table, so thresholdX is read but the CSV needs
        // only x.
        read(handles[1], thresholdX, threshold);
    }
    // The shorter curve sets the row count, so no index runs past either one; x always has the
    // length of signal.
    const int points = int(std::min(signal.size(), threshold.size()));
    const bool mm = feature.videoMillimetres;
    return VideoGraphCsv(x.data(), signal.data(), threshold.data(), points, mm, mm ? millimetreDecimals(feature) : 0);
}

// The outcome stays on the StatusLine for a while although a running loop
// shows its own text with every frame.
void showOutcome(AcquisitionFeature& feature, const std::string& text) {
    ShowStatusLineHeld(feature.ctx.window, text.c_str(), kStatusHoldSeconds);
}

// A null or empty reason stands for the user's own refusal, a cancelled dialog or a declined
// overwrite: it gives the bare text and no message box.
void showNotSaved(AcquisitionFeature& feature, const char* reason) {
    std::string text = "Graph not saved!";
    if (reason && *reason) text += std::string(" (") + reason + ")";
    // A failure during a loop is also told in a message, so it cannot pass
    // unseen; the StatusLine's hold starts once the message is closed.
    if (reason && *reason && feature.ctx.session.acquisition.state == kAcqRunning)
        ui::MessagePopup("ATTENTION!", text.c_str());
    showOutcome(feature, text);
}

// Through the gate: the dialog opens while no exchange waits; a running loop
// goes on once the file is written.
void saveNow(AcquisitionFeature& feature) {
    GraphExport& e = feature.graphExport;
    const char* filesDirectory = feature.ctx.window.texts.filesDirectory;
    // Set before the dialog opens: takeSnapshot drops a key press while it is true, so pending
    // cannot change under the open dialog.
    e.saving = true;
    const bool picture = e.pending.picture;
    const char* name = e.pending.roll ? "RollGraph" : "VideoGraph";
    const std::string defaultName = std::string(name) + (picture ? ".png" : ".csv");
    char chosen[kPathSize] = "";
    const int answer = picture
        ? ui::FileSelectPopup(filesDirectory, defaultName.c_str(), "*.png *.pdf", "Save the graph as PNG or PDF",
                              "Save", false, true, true, chosen, int(sizeof chosen))
        : ui::FileSelectPopup(filesDirectory, defaultName.c_str(), "*.csv", "Save the graph's data as CSV", "Save",
                              true, true, true, chosen, int(sizeof chosen));
    std::string path = chosen;
    if (answer == ui::kFileExisting || answer == ui::kFileNewName) {
        // The name is completed before the check for an existing file, because "graph" becomes
        // "graph.png" here, a name the dialog did not return. A refused extension comes back as an
        // empty path.
        if (picture) path = PictureFileName(path);
        if (path.empty()) {
            showNotSaved(feature, "a .png or .pdf file name is needed");
        } else if (ui::FileExists(path.c_str()) &&
                   ui::ConfirmPopup("ATTENTION!", "Graph-File already exists - overwrite ?") != 1) {
            showNotSaved(feature, nullptr);
        } else {
            const int rc = picture ? e.pending.image.Save(path.c_str())
                                   : ui::SaveWholeFile(path.c_str(), e.pending.csv.data(), e.pending.csv.size());
            if (rc == ui::kOk) {
                const std::string text =
                    std::string(picture ? "Graph saved to " : "Graph data saved to ") + ui::PathText(path.c_str());
                showOutcome(feature, text);
            } else {
                showNotSaved(feature, ui::LastErrorText());
            }
        }
    } else if (answer == ui::kFileCancelled) {
        showNotSaved(feature, nullptr);
    } else {
        showNotSaved(feature, ui::LastErrorText());
    }
    // Success, failure and cancel all end here, so neither the picture nor the text stays in
    // memory. The flag falls last, once pending is free for the next press.
    e.pending.image.Clear();
    e.pending.csv.clear();
    e.saving = false;
}

// The snapshot is taken at the press, however long the dialog waits for the link.
void takeSnapshot(AcquisitionFeature& feature, bool picture) {
    PendingExport& pending = feature.graphExport.pending;
    const int main = feature.ctx.window.panels.main;
    // Only an open dialog blocks a press. While saveNow still waits for the link the flag is
    // false, and a new press replaces the waiting snapshot.
    if (feature.graphExport.saving) return;
    // What the last frames computed is on the graph before it is taken.
    FlushMeasurementDisplay(feature);
    pending.picture = picture;
    pending.roll = rollShown(main);
    pending.csv.clear();
    pending.image.Clear();
    const int graph = pending.roll ? form::MAINPANEL_GRAPHRaw : form::MAINPANEL_GRAPHVideo;
    if (picture) {
        // A failed capture ends the export here, before any dialog is queued.
        if (pending.image.Capture(main, graph) != ui::kOk) {
            showNotSaved(feature, ui::LastErrorText());
            return;
        }
    } else {
        pending.csv = pending.roll ? rollCsv(feature) : videoCsv(feature);
    }
    // The work refers to the feature by reference and reads pending only when it runs, so the
    // feature must still exist by then.
    WhenLinkFree(feature.ctx.session.link, GateWork{[&feature] { saveNow(feature); }, &feature.work.save});
}

int savePictureKey(int, int, int event, void* data, int, int) {
    if (event == ui::kEventCommit) takeSnapshot(*static_cast<AcquisitionFeature*>(data), true);
    return 0;
}

int saveDataKey(int, int, int event, void* data, int, int) {
    if (event == ui::kEventCommit) takeSnapshot(*static_cast<AcquisitionFeature*>(data), false);
    return 0;
}

}  // namespace

void InstallGraphExport(AcquisitionFeature& feature) {
    const int main = feature.ctx.window.panels.main;
    ui::SetPanelShortcut(main, "Ctrl+S", savePictureKey, &feature);
    ui::SetPanelShortcut(main, "Ctrl+Shift+S", saveDataKey, &feature);
}

// to_chars writes no terminating zero, hence the string built up to r.ptr. A value too long for
// the 64 characters becomes "0". With 2 decimals, -0.004 gives "-0.00" and then "0.00", while
// -0.04 keeps its sign.
std::string FixedText(double value, int decimals) {
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    std::string out(text, r.ptr);
    // A tiny negative value rounds to "-0.00": shown as 0.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

std::string RollGraphCsv(const double* const traces[6], int samples, bool millimetres, int decimals) {
    const char* unit = millimetres ? " [mm]" : " [pixel]";
    // The names must stand in the order in which PlotRollGraph fills its sample, extreme B before
    // extreme A; otherwise the columns are mislabelled.
    const char* names[kRollTraces] = {"upper limit", "lower limit", "teach value", "measurement value", "extreme B",
                                      "extreme A"};
    std::string out = "sample";
    for (const char* n : names) out += std::string(",") + n + unit;
    out += kEol;
    for (int s = 0; s < samples; ++s) {
        out += std::to_string(s + 1);
        for (int t = 0; t < kRollTraces; ++t) out += "," + FixedText(traces[t][s], decimals);
        out += kEol;
    }
    return out;
}

std::string VideoGraphCsv(const double* position, const double* signal, const double* threshold, int points,
                          bool millimetres, int decimals) {
    std::string out = millimetres ? "position [mm]" : "position [pixel]";
    out += ",video signal,threshold";
    out += kEol;
    // The decimals apply to the position only; both levels are written as whole numbers. Position
    // 1.5 with 2 decimals, signal 200 and threshold 120 give "1.50,200,120".
    for (int i = 0; i < points; ++i)
        out += FixedText(position[i], decimals) + "," + FixedText(signal[i], 0) + "," + FixedText(threshold[i], 0) + kEol;
    return out;
}

std::string PictureFileName(const std::string& chosen) {
    const std::size_t slash = chosen.rfind('/');
    const std::size_t dot = chosen.rfind('.');
    // A dot before the last slash belongs to a directory: "/data.v2/graph" has no extension and
    // becomes "/data.v2/graph.png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return chosen + ".png";
    std::string ext = chosen.substr(dot);
    // Case is ignored for the comparison only: "graph.PNG" is returned as typed, "graph.txt" gives
    // an empty string. The cast keeps negative char values out of tolower, which is undefined for
    // them.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png" || ext == ".pdf" ? chosen : std::string();
}
