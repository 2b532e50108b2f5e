// durax-file-writer DIR: the panel started in DIR (no sensor), writing its
// files again and again until it is killed. Before the loop it writes both
// versions of each file under DIR/refs and version 0 in place, then prints
// READY. Each turn of the event loop switches the version and rewrites the
// settings file, the parameter file and the hardware info file, and appends
// one sample line to the record file.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <string>

#include "app.h"
#include "app_texts.h"
#include "form.h"
#include "hardware_info_file.h"
#include "panels.h"
#include "parameter_frame.h"
#include "record_file.h"
#include "settings.h"
#include "shared_data.h"
#include "ui.h"

namespace {

QByteArray g_dir;

// The running panel's root.
PanelApp& root() { return *RunningPanelApp(); }

std::string in(const char* name) { return std::string(g_dir.constData()) + "/" + name; }

// Two versions that differ in every file.
void takeVersion(int v) {
    root().session.parameters.TeachValue = std::uint16_t(v ? 700 : 300);
    root().session.parameters.UpperTolerance = std::uint16_t(v ? 40 : 90);
    ui::SetPanelAttribute(root().window.panels.main, ui::kPanelWidth, v ? 800 : 780);
}

const char* blockText(int v) {
    static std::string text[2];
    if (text[v].empty()) text[v] = std::string(proto::kHardwareBlockSize * 2, v ? 'B' : 'A');
    return text[v].c_str();
}

bool writeAll(const std::string& prefix, int v) {
    takeVersion(v);
    return WriteSettingsFile(root(), (prefix + "TB-Ridad.ini").c_str()) == 0 &&
           WriteParameterFile(root().session, (prefix + "param.ini").c_str()) == 0 &&
           WriteHardwareInfoFile(root().context, (prefix + "hwinfo.ini").c_str(), blockText(v)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: durax-file-writer DIR\n");
        return 2;
    }
    QApplication application(argc, argv);
    g_dir = argv[1];
    if (StartApplication(g_dir.constData()) != 0) return 1;
    QDir(QString::fromLocal8Bit(g_dir)).mkpath("refs");
    if (!writeAll(in("refs/") + "0-", 0) || !writeAll(in("refs/") + "1-", 1) || !writeAll(in(""), 0)) return 1;
    std::printf("READY\n");
    std::fflush(stdout);

    int version = 0;
    long line = 0;
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, [&] {
        version ^= 1;
        writeAll(in(""), version);
        RecordSample s;
        s.value = std::uint16_t(line % 6144);
        s.valueUm = std::int32_t(line * 7);
        AppendToFile(in("RECORD.DAT").c_str(), RecordSampleLine("12:00:00", s));
        ++line;
    });
    turn.start(0);
    return application.exec();
}
