#include "graph_export.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <vector>

#include "acquisition_state.h"
#include "app_texts.h"
#include "form.h"
#include "gate.h"
#include "graph.h"
#include "measurement_display.h"
#include "model.h"
#include "panels.h"
#include "popup.h"
#include "status_line.h"
#include "ui.h"
#include "whole_file.h"

namespace {

constexpr const char* kEol = "\r\n";

// What the key press took from the graph; written once a file is chosen.
struct PendingExport {
    bool picture = false;  // else the data
    bool roll = false;     // else the video graph
    ui::GraphPicture image;
    std::string csv;
};

PendingExport g_pending;
// A dialog of an export is open: a second press waits for it to close.
bool g_saving = false;

bool rollShown() {
    int visible = 0;
    ui::GetCtrlAttribute(Panels.main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible, &visible);
    return visible != 0;
}

int millimetreDecimals() { return int(ModelProfile.mmDecimals); }

std::string rollCsv() {
    const int main = Panels.main, graph = form::MAINPANEL_GRAPHRaw;
    char caption[128] = "";
    ui::GetAxisCaption(main, graph, ui::kAxisY, caption, int(sizeof caption));
    // The graph's own caption says what unit its samples were drawn in.
    const bool mm = std::strstr(caption, "[mm]") != nullptr;
    std::vector<double> values[kRollTraces];
    const double* traces[kRollTraces] = {};
    int samples = kRollSamples;
    for (int t = 0; t < kRollTraces; ++t) {
        int count = 0;
        ui::GetStripChartData(main, graph, t + 1, nullptr, 0, &count);
        values[t].resize(std::size_t(count));
        if (ui::GetStripChartData(main, graph, t + 1, values[t].data(), count, &count) != ui::kOk) count = 0;
        samples = std::min(samples, count);
    }
    for (auto& v : values)  // the newest samples line up at the right
        if (int(v.size()) > samples) v.erase(v.begin(), v.end() - samples);
    for (int t = 0; t < kRollTraces; ++t) traces[t] = values[t].data();
    return RollGraphCsv(traces, samples, mm, mm ? millimetreDecimals() : 0);
}

std::string videoCsv() {
    const int main = Panels.main, graph = form::MAINPANEL_GRAPHVideo;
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
        read(handles[1], thresholdX, threshold);
    }
    const int points = int(std::min(signal.size(), threshold.size()));
    const bool mm = ActiveVideoAxis == PixelAxisMm;
    return VideoGraphCsv(x.data(), signal.data(), threshold.data(), points, mm, mm ? millimetreDecimals() : 0);
}

// The outcome stays on the StatusLine for a while although a running loop
// shows its own text with every frame.
void showOutcome(const std::string& text) { ShowStatusLineHeld(text.c_str(), kStatusHoldSeconds); }

void showNotSaved(const char* reason) {
    std::string text = "Graph not saved!";
    if (reason && *reason) text += std::string(" (") + reason + ")";
    // A failure during a loop is also told in a message, so it cannot pass
    // unseen; the StatusLine's hold starts once the message is closed.
    if (reason && *reason && Acquisition.state == kAcqRunning) ui::MessagePopup("ATTENTION!", text.c_str());
    showOutcome(text);
}

// Through the gate: the dialog opens while no exchange waits; a running loop
// goes on once the file is written.
void saveNow() {
    g_saving = true;
    const bool picture = g_pending.picture;
    const char* name = g_pending.roll ? "RollGraph" : "VideoGraph";
    const std::string defaultName = std::string(name) + (picture ? ".png" : ".csv");
    char chosen[kPathSize] = "";
    const int answer = picture
        ? ui::FileSelectPopup(App.filesDirectory, defaultName.c_str(), "*.png *.pdf", "Save the graph as PNG or PDF",
                              "Save", false, true, true, chosen, int(sizeof chosen))
        : ui::FileSelectPopup(App.filesDirectory, defaultName.c_str(), "*.csv", "Save the graph's data as CSV", "Save",
                              true, true, true, chosen, int(sizeof chosen));
    std::string path = chosen;
    if (answer == ui::kFileExisting || answer == ui::kFileNewName) {
        if (picture) path = PictureFileName(path);
        if (path.empty()) {
            showNotSaved("a .png or .pdf file name is needed");
        } else if (ui::FileExists(path.c_str()) &&
                   ui::ConfirmPopup("ATTENTION!", "Graph-File already exists - overwrite ?") != 1) {
            showNotSaved(nullptr);
        } else {
            const int rc = picture ? g_pending.image.Save(path.c_str())
                                   : ui::SaveWholeFile(path.c_str(), g_pending.csv.data(), g_pending.csv.size());
            if (rc == ui::kOk) {
                const std::string text =
                    std::string(picture ? "Graph saved to " : "Graph data saved to ") + ui::PathText(path.c_str());
                showOutcome(text);
            } else {
                showNotSaved(ui::LastErrorText());
            }
        }
    } else if (answer == ui::kFileCancelled) {
        showNotSaved(nullptr);
    } else {
        showNotSaved(ui::LastErrorText());
    }
    g_pending.image.Clear();
    g_pending.csv.clear();
    g_saving = false;
}

// The snapshot is taken at the press, however long the dialog waits for the link.
void takeSnapshot(bool picture) {
    if (g_saving) return;
    // What the last frames computed is on the graph before it is taken.
    FlushMeasurementDisplay();
    g_pending.picture = picture;
    g_pending.roll = rollShown();
    g_pending.csv.clear();
    g_pending.image.Clear();
    const int graph = g_pending.roll ? form::MAINPANEL_GRAPHRaw : form::MAINPANEL_GRAPHVideo;
    if (picture) {
        if (g_pending.image.Capture(Panels.main, graph) != ui::kOk) {
            showNotSaved(ui::LastErrorText());
            return;
        }
    } else {
        g_pending.csv = g_pending.roll ? rollCsv() : videoCsv();
    }
    WhenLinkFree(saveNow);
}

int savePictureKey(int, int, int event, void*, int, int) {
    if (event == ui::kEventCommit) takeSnapshot(true);
    return 0;
}

int saveDataKey(int, int, int event, void*, int, int) {
    if (event == ui::kEventCommit) takeSnapshot(false);
    return 0;
}

}  // namespace

void InstallGraphExport() {
    ui::SetPanelShortcut(Panels.main, "Ctrl+S", savePictureKey, nullptr);
    ui::SetPanelShortcut(Panels.main, "Ctrl+Shift+S", saveDataKey, nullptr);
}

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
    for (int i = 0; i < points; ++i)
        out += FixedText(position[i], decimals) + "," + FixedText(signal[i], 0) + "," + FixedText(threshold[i], 0) + kEol;
    return out;
}

std::string PictureFileName(const std::string& chosen) {
    const std::size_t slash = chosen.rfind('/');
    const std::size_t dot = chosen.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return chosen + ".png";
    std::string ext = chosen.substr(dot);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".png" || ext == ".pdf" ? chosen : std::string();
}
