// Ctrl+S and Ctrl+Shift+S on the real window against the simulator over TCP:
// pictures and data of the shown graph read back from the files, in pixels
// and millimetres, the snapshot taken at the press while RUN or VIDEO goes
// on, cancel, files that cannot be written, and the graphs' help and hover texts.
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "acquisition_state.h"
#include "graph.h"
#include "graph_export.h"
#include "measurement_display.h"
#include "model.h"
#include "panel_fixture.h"
#include "popup.h"

using namespace panel_fixture;

namespace {

QString status() { return text(app().window.panels.main, form::MAINPANEL_TEXTstatus); }

// A FIFO and a socket where a save may be aimed; it must leave them as they are.
const char* const kFifos[] = {"fifo.csv", "fifo.png"};
// The rows of aFileThatCannotBeWrittenSaysSo use these same names. A name changed in one place
// only would aim the save at a free name, where nothing stands in its way.
const char* const kSockets[] = {"socket.pdf"};

// Needs a folder without these names: mkfifo and bind both fail on a name that exists. Returns
// false at the first failure and leaves the nodes made so far in the folder.
bool makeSpecialNodes(const QString& dir) {
    for (const char* name : kFifos)
        if (::mkfifo(QFile::encodeName(QDir(dir).filePath(name)).constData(), 0644) != 0) return false;
    for (const char* name : kSockets) {
        const QByteArray path = QFile::encodeName(QDir(dir).filePath(name));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path exactly as long as sun_path is turned down too, so a zero byte from the
        // initialisation above remains behind the copied name. A deep temporary folder thus fails
        // the test instead of binding a cut-off name.
        if (std::size_t(path.size()) >= sizeof address.sun_path) return false;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind alone creates the socket's entry in the folder; nobody has to listen on it.
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        // Closing the descriptor does not remove the entry from the folder, so the node is still
        // there when the save is aimed at it.
        if (fd >= 0) ::close(fd);
        if (!bound) return false;
    }
    return true;
}

// lstat looks at the name itself, so a symbolic link put in a node's place counts as a change,
// even one that points to a FIFO or a socket.
bool specialNodesKept(const QString& dir) {
    struct stat st {};
    for (const char* name : kFifos)
        if (::lstat(QFile::encodeName(QDir(dir).filePath(name)).constData(), &st) != 0 || !S_ISFIFO(st.st_mode))
            return false;
    for (const char* name : kSockets)
        if (::lstat(QFile::encodeName(QDir(dir).filePath(name)).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
            return false;
    return true;
}

const QString kKeys = "Ctrl+S: save the graph as PNG or PDF\nCtrl+Shift+S: save its data as CSV\nright click: help";

// While no loop runs, the tests read the outcome right after this call, so the answer for the
// dialog has to be queued before it.
void pressSave(bool data) {
    QTest::keyClick(mainWindow(), Qt::Key_S, data ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
}

// What a graph shows, as the rows of its CSV file would hold it (no header).
using Rows = QList<QList<double>>;

// The chart hands out its values trace by trace, while the file holds one row per sample, so the
// traces are collected first and then turned into rows. Trace 1 becomes the first column after the
// sample number, which ties the trace order to the column order of the CSV header.
Rows rollShown() {
    Rows traces;
    for (int t = 1; t <= kRollTraces; ++t) {
        // Twice the expected length: a chart that held more than kRollSamples values would show up
        // in the row count instead of being cut to the right size here.
        double v[kRollSamples * 2];
        int n = 0;
        ui::GetStripChartData(app().window.panels.main, form::MAINPANEL_GRAPHRaw, t, v, kRollSamples * 2, &n);
        traces << QList<double>(v, v + n);
    }
    Rows rows;
    // The first trace sets the number of rows; the others have to be at least as long, since they
    // are indexed without a check.
    for (int s = 0; s < traces[0].size(); ++s) {
        // Samples count from 1, so index 0 gives the row that starts with 1.
        QList<double> row{double(s + 1)};
        for (const auto& t : traces) row << t[s];
        rows << row;
    }
    return rows;
}

// Relies on the order of the plots: the signal first, the threshold second. With another number of
// plots the result is empty, which the callers' checks on the row count or on emptiness turn into
// a failure.
Rows videoShown() {
    const std::vector<int> plots = ui::testing::GraphPlotHandles(app().window.panels.main, form::MAINPANEL_GRAPHVideo);
    if (plots.size() != 2) return {};
    double x[512], signal[512], tx[512], threshold[512];
    int n = 0, m = 0;
    ui::GetPlotData(app().window.panels.main, form::MAINPANEL_GRAPHVideo, plots[0], x, signal, 512, &n);
    ui::GetPlotData(app().window.panels.main, form::MAINPANEL_GRAPHVideo, plots[1], tx, threshold, 512, &m);
    Rows rows;
    // The positions come from the signal's plot; the threshold is paired with it by index, up to
    // the end of the shorter plot.
    for (int i = 0; i < std::min(n, m); ++i) rows << QList<double>{x[i], signal[i], threshold[i]};
    return rows;
}

struct Csv {
    QString header;
    Rows rows;
    QStringList firstCells;  // the first value of each row as written, for its decimals
};

// A line that does not end in CR LF makes the whole result empty, header included, so a comparison
// of the header or of the row count fails rather than the parsing.
Csv readCsv(const QString& path) {
    Csv csv;
    QList<QByteArray> lines = readAll(path).split('\n');
    // Splitting at the line feeds leaves an empty piece behind the last one: "a\r\nb\r\n" gives
    // "a\r", "b\r" and "". Without its removal a well-formed file would fail the CR check below.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (!line.endsWith('\r')) return {};  // CR LF throughout
        line.chop(1);
        if (i == 0) {
            csv.header = QString::fromLatin1(line);
            continue;
        }
        QList<double> row;
        const QList<QByteArray> cells = line.split(',');
        for (const QByteArray& c : cells) row << c.toDouble();
        // In a roll file the first column is the sample number, which is whole in either unit, so
        // the decimals are judged by the second cell. In a video file the first cell is the
        // position, the one column written with the unit's decimals.
        csv.firstCells << QString::fromLatin1(cells.value(csv.header.startsWith("sample") ? 1 : 0));
        csv.rows << row;
    }
    return csv;
}

// Values written with `decimals` decimals against the graph's own values.
void compareRows(const Rows& written, const Rows& shown, int decimals) {
    // The sizes come first because the loops index both tables by the size of `shown`. On a
    // failure the macro leaves only this helper: the test is marked as failed, but its caller
    // carries on.
    QCOMPARE(written.size(), shown.size());
    // Half a unit of the last written decimal: 0.5 for whole pixels, 0.005 for two decimals. The
    // extra 1e-9 lets a value that lies exactly on the half pass despite binary rounding.
    const double step = 0.5 / std::pow(10.0, decimals) + 1e-9;
    for (qsizetype r = 0; r < shown.size(); ++r) {
        QCOMPARE(written[r].size(), shown[r].size());
        for (qsizetype c = 0; c < shown[r].size(); ++c)
            QVERIFY2(std::abs(written[r][c] - shown[r][c]) <= step,
                     qPrintable(QString("row %1 column %2: %3 written, %4 shown").arg(r).arg(c).arg(written[r][c]).arg(shown[r][c])));
    }
}

// The kind of check follows the file name's extension. A PDF is judged by its first and last marks
// only, a PNG has to decode completely.
void checkPicture(const QString& path) {
    const QByteArray bytes = readAll(path);
    if (path.endsWith(".pdf")) {
        QVERIFY(bytes.startsWith("%PDF-"));
        // Trimmed first, since a line end may follow the closing mark.
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    } else {
        QImage image;
        QVERIFY(image.loadFromData(bytes, "PNG"));
        QVERIFY2(image.width() >= 160 && image.height() >= 90, "at least the graph's smallest size");
    }
}

}  // namespace

// Each row gets its own simulator, window and set of scripted popups. A test queues the dialog's
// answers, presses the keys and then judges the StatusLine, the dialogs shown and the files in the
// session's folder.
class TstGraphExport : public QObject, public PanelSession {
    Q_OBJECT
    std::unique_ptr<ui::testing::ScriptedPopups> m_popups;

    // The scripted dialogs are given relative names, and the tests look for the saved files here.
    QString filesDir() const { return m_dir->dir.path(); }

    // Some turns of RUN or VIDEO, so the graph holds what the sensor sent.
    void runFor(int button, int ms) {
        // Has to be armed before the click on the next line: that click returns only when the loop
        // has ended, and STOP, fired by this timer from within the loop, is what ends it.
        QTimer::singleShot(ms, [] { clickOn(form::MAINPANEL_BTNStop); });
        clickOn(button);
        QVERIFY(!app().session.acquisition.cycleActive);
    }

    // The switch toggles, so it is clicked only when the mode differs; a click without the check
    // would turn off a mode that is already right.
    void setMillimetres(bool on) {
        if (app().session.acquisition.millimetreMode != int(on)) clickOn(form::MAINPANEL_BINSWmillimeter);
        QCOMPARE(app().session.acquisition.millimetreMode, int(on));
    }

private slots:
    void init() {
        // A new object for each row, since the tests count the dialogs in Shown() from zero.
        m_popups = std::make_unique<ui::testing::ScriptedPopups>();
        QVERIFY(startWithSensor());
        mainWindow()->activateWindow();
        // Qt does not fire a window's shortcuts while the window is inactive, so the key presses
        // wait for the activation.
        QVERIFY(QTest::qWaitForWindowActive(mainWindow()));
    }
    void cleanup() {
        // The window may be missing when the start failed. It is closed first, while the popups
        // and the simulator it works with still exist.
        if (mainWindow()) closeAndShutDown();
        m_popups.reset();
        m_sim.reset();
    }

    // ---- the contents, apart from the window ----

    void numbersAndNames_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pixels") << 512.0 << 0 << "512";
        // Rounding 6.2976 gives 6.3; the zero behind it has to stay, so that a column keeps the
        // same number of decimals throughout.
        QTest::newRow("mm, 2 decimals") << 6.2976 << 2 << "6.30";
        QTest::newRow("mm, 3 decimals") << 24.384 << 3 << "24.384";
        QTest::newRow("rounds to the nearest") << 0.126 << 2 << "0.13";
        // Plain printf formatting would give "-0.00" here, because the sign outlives the rounding.
        QTest::newRow("no minus zero") << -0.001 << 2 << "0.00";
        QTest::newRow("whole mm keep their decimals") << 50.0 << 2 << "50.00";
    }
    void numbersAndNames() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(FixedText(value, decimals)), expected);
    }

    void pictureNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no extension: PNG") << "/d/graph" << "/d/graph.png";
        QTest::newRow("png") << "/d/graph.png" << "/d/graph.png";
        // The extension is recognised whatever its case, and the name is kept as typed.
        QTest::newRow("PDF in capitals") << "/d/graph.PDF" << "/d/graph.PDF";
        // Only the part behind the last slash counts. A search for the last dot in the whole path
        // would take "x/graph" for an extension and add nothing.
        QTest::newRow("dot in the folder only") << "/d.x/graph" << "/d.x/graph.png";
        QTest::newRow("another picture type") << "/d/graph.jpg" << "";
    }
    void pictureNames() {
        QFETCH(QString, chosen);
        QFETCH(QString, saved);
        QCOMPARE(QString::fromStdString(PictureFileName(chosen.toStdString())), saved);
    }

    void csvTables_data() {
        QTest::addColumn<bool>("roll");
        QTest::addColumn<bool>("mm");
        QTest::addColumn<QString>("expected");
        QTest::newRow("roll, pixels") << true << false
                                      << "sample,upper limit [pixel],lower limit [pixel],teach value [pixel],"
                                         "measurement value [pixel],extreme B [pixel],extreme A [pixel]\r\n"
                                         "1,612,412,512,500,500,500\r\n2,613,413,513,501,501,501\r\n";
        // The same numbers as in pixels: the table functions convert nothing, they only choose the
        // unit in the header and the decimals. 612 becomes "612.00", while the sample number stays
        // whole.
        QTest::newRow("roll, mm") << true << true
                                  << "sample,upper limit [mm],lower limit [mm],teach value [mm],"
                                     "measurement value [mm],extreme B [mm],extreme A [mm]\r\n"
                                     "1,612.00,412.00,512.00,500.00,500.00,500.00\r\n"
                                     "2,613.00,413.00,513.00,501.00,501.00,501.00\r\n";
        QTest::newRow("video, pixels") << false << false
                                       << "position [pixel],video signal,threshold\r\n612,412,512\r\n613,413,513\r\n";
        // The decimals apply to the position alone; signal and threshold are written whole in both
        // units.
        QTest::newRow("video, mm") << false << true
                                   << "position [mm],video signal,threshold\r\n612.00,412,512\r\n613.00,413,513\r\n";
    }
    void csvTables() {
        QFETCH(bool, roll);
        QFETCH(bool, mm);
        QFETCH(QString, expected);
        const double a[] = {612, 613}, b[] = {412, 413}, c[] = {512, 513}, d[] = {500, 501};
        // One pointer per trace in column order, upper limit first. The last three columns share
        // one array, hence their equal values in the expected text.
        const double* traces[] = {a, b, c, d, d, d};
        const std::string csv = roll ? RollGraphCsv(traces, 2, mm, mm ? 2 : 0) : VideoGraphCsv(a, b, c, 2, mm, mm ? 2 : 0);
        QCOMPARE(QString::fromStdString(csv), expected);
    }

    // ---- on the window ----

    void savesTheShownGraph_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("mm");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("header");
        const QString rollPixels = "sample,upper limit [pixel],lower limit [pixel],teach value [pixel],"
                                   "measurement value [pixel],extreme B [pixel],extreme A [pixel]";
        // Derived from the pixel header, so the two can differ in nothing but the unit.
        QString rollMm = rollPixels;
        rollMm.replace("[pixel]", "[mm]");
        const int run = form::MAINPANEL_BTNRun, video = form::MAINPANEL_BTNVideo;
        QTest::newRow("roll, PNG") << run << false << "roll.png" << "";
        QTest::newRow("roll, PDF") << run << true << "roll.pdf" << "";
        QTest::newRow("roll, no extension: PNG") << run << false << "roll" << "";
        QTest::newRow("roll, CSV in pixels") << run << false << "roll.csv" << rollPixels;
        QTest::newRow("roll, CSV in mm") << run << true << "roll.csv" << rollMm;
        // The same chosen name as in the PNG row above; here the header makes it a data save, so
        // ".csv" is added instead of ".png".
        QTest::newRow("roll, CSV name completed") << run << false << "roll" << rollPixels;
        QTest::newRow("video, PNG") << video << true << "video.png" << "";
        QTest::newRow("video, PDF") << video << false << "video.pdf" << "";
        QTest::newRow("video, CSV in pixels") << video << false << "video.csv"
                                              << "position [pixel],video signal,threshold";
        QTest::newRow("video, CSV in mm") << video << true << "video.csv" << "position [mm],video signal,threshold";
    }
    // The graph is filled by a short run that has stopped before the key press. Only because it
    // stands still from then on can it be read after the save and compared with the file.
    void savesTheShownGraph() {
        QFETCH(int, button);
        QFETCH(bool, mm);
        QFETCH(QString, file);
        QFETCH(QString, header);
        // A row with an expected header is a data save with Ctrl+Shift+S, one without is a picture
        // save with Ctrl+S.
        const bool data = !header.isEmpty();
        setMillimetres(mm);
        runFor(button, 300);
        m_popups->AnswerFile(file.toStdString());
        pressSave(data);

        const QString path = QDir(filesDir()).filePath(file.contains('.') ? file : file + (data ? ".csv" : ".png"));
        QCOMPARE(status(), (data ? "Graph data saved to " : "Graph saved to ") + path);
        // Exactly one dialog: the file did not exist, so no question about replacing it may come
        // up.
        QCOMPARE(m_popups->Shown().size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(m_popups->Shown()[0].defaultName),
                 QString(button == form::MAINPANEL_BTNRun ? "RollGraph" : "VideoGraph") + (data ? ".csv" : ".png"));
        if (!data) {
            checkPicture(path);
            return;
        }
        const Csv csv = readCsv(path);
        QCOMPARE(csv.header, header);
        const bool roll = button == form::MAINPANEL_BTNRun;
        const Rows shown = roll ? rollShown() : videoShown();
        // Two empty tables would pass compareRows, so the expected length is checked on its own.
        QCOMPARE(shown.size(), roll ? kRollSamples : 256);
        const int decimals = mm ? int(app().session.profile.mmDecimals) : 0;
        // One tolerance serves all columns. In the video file in millimetres this holds signal and
        // threshold, which are written whole, to the finer step as well.
        compareRows(csv.rows, shown, decimals);
        // The decimals the window shows millimetres with; pixels whole.
        const QString cell = csv.firstCells.value(0);
        // Counts the characters behind the dot: "6.30" has 4, its dot is at index 1, which leaves
        // 2. The comparison of numbers above cannot see this, since "6.3" reads as the same value.
        QCOMPARE(cell.contains('.') ? cell.size() - cell.indexOf('.') - 1 : 0, decimals);
    }

    void theSnapshotIsTakenAtThePress_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("file");
        QTest::newRow("RUN, CSV") << int(form::MAINPANEL_BTNRun) << "run.csv";
        QTest::newRow("RUN, PNG") << int(form::MAINPANEL_BTNRun) << "run.png";
        QTest::newRow("VIDEO, CSV") << int(form::MAINPANEL_BTNVideo) << "video.csv";
        QTest::newRow("VIDEO, PDF") << int(form::MAINPANEL_BTNVideo) << "video.pdf";
    }
    // Three moments are recorded in turns of the loop: the press, the dialog and STOP. The file
    // has to match the graph as it was at the press, although the loop may draw on until the
    // dialog comes and goes on after it.
    void theSnapshotIsTakenAtThePress() {
        QFETCH(int, button);
        QFETCH(QString, file);
        const bool data = file.endsWith(".csv");
        const bool roll = button == form::MAINPANEL_BTNRun;
        m_popups->AnswerFile(file.toStdString());
        Rows atPress;
        // -1 stands for "not happened yet"; the condition for STOP below relies on it to wait for
        // the dialog.
        long turnsAtPress = -1, turnsAtDialog = -1, turnsAtStop = -1;
        m_popups->OnShow([&](const ui::testing::PopupShown&) { turnsAtDialog = app().session.acquisition.turns; });
        const long start = app().session.acquisition.turns;
        // The press comes from inside the loop's waits, a few turns in; STOP
        // a few turns after the file was written.
        whenTrue([&] { return app().session.acquisition.turns > start + 5; }, [&] {
            pressSave(data);
            turnsAtPress = app().session.acquisition.turns;
            // Read in the same callback as the press, before control returns to the loop and
            // another turn can change the graph.
            atPress = roll ? rollShown() : videoShown();
        });
        whenTrue([&] { return turnsAtDialog >= 0 && app().session.acquisition.turns > turnsAtDialog + 5; }, [&] {
            turnsAtStop = app().session.acquisition.turns;
            clickOn(form::MAINPANEL_BTNStop);
        });
        // Returns only after STOP, so both watchers above have to be in place before it.
        clickOn(button);
        QVERIFY(!app().session.acquisition.cycleActive);
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));

        const QString path = QDir(filesDir()).filePath(file);
        QVERIFY2(turnsAtDialog >= turnsAtPress && turnsAtPress > start, "the dialog waited for the end of a turn");
        QVERIFY2(turnsAtStop > turnsAtDialog + 5, "the loop kept going after the save");
        if (!data) {
            checkPicture(path);
            return;
        }
        QVERIFY(!atPress.isEmpty());
        // Half a unit of tolerance, as for whole pixels: this test never switches to millimetres.
        compareRows(readCsv(path).rows, atPress, 0);
    }

    // What became of a save during RUN or VIDEO stays on the StatusLine for
    // a while, although every frame shows its own text there.
    void theOutcomeStaysWhileTheLoopRuns_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("file");  // empty: the dialog is cancelled
        QTest::addColumn<QString>("text");  // <path>: the chosen file's full path
        QTest::newRow("RUN, data saved") << int(form::MAINPANEL_BTNRun) << "run.csv" << "Graph data saved to <path>";
        QTest::newRow("VIDEO, picture saved") << int(form::MAINPANEL_BTNVideo) << "video.png" << "Graph saved to <path>";
        QTest::newRow("RUN, cancelled") << int(form::MAINPANEL_BTNRun) << "" << "Graph not saved!";
    }
    void theOutcomeStaysWhileTheLoopRuns() {
        QFETCH(int, button);
        QFETCH(QString, file);
        QFETCH(QString, text);
        // The full path is known only at run time, so the rows carry a placeholder; the text for a
        // cancelled dialog has none and stays as it is.
        text.replace("<path>", QDir(filesDir()).filePath(file));
        if (file.isEmpty()) m_popups->AnswerCancel();
        else m_popups->AnswerFile(file.toStdString());
        long turnsAtDialog = -1;
        // Started when the dialog shows. The condition below asks for turnsAtDialog first, so
        // elapsed() is not called on a timer that was never started.
        QElapsedTimer sinceDialog;
        QString shown;
        m_popups->OnShow([&](const ui::testing::PopupShown&) {
            turnsAtDialog = app().session.acquisition.turns;
            sinceDialog.start();
        });
        const long start = app().session.acquisition.turns;
        whenTrue([&] { return app().session.acquisition.turns > start + 5; }, [&] { pressSave(file.endsWith(".csv")); });
        // Many frames later, and long enough for several repaints of the live display.
        whenTrue([&] { return turnsAtDialog >= 0 && app().session.acquisition.turns > turnsAtDialog + 20 && sinceDialog.elapsed() > 300; },
                 [&] {
                     // Has to be read before the click on STOP, which puts its own text on the
                     // StatusLine.
                     shown = status();
                     clickOn(form::MAINPANEL_BTNStop);
                 });
        clickOn(button);
        QVERIFY(!app().session.acquisition.cycleActive);
        QCOMPARE(shown, text);
        // STOP's own text replaces it.
        QCOMPARE(status(), QString("Data-Transfer Stopped!"));
    }

    void cancelWritesNothing_data() {
        QTest::addColumn<bool>("data");
        QTest::newRow("picture") << false;
        QTest::newRow("data") << true;
    }
    void cancelWritesNothing() {
        QFETCH(bool, data);
        const QStringList before = entries(filesDir());
        m_popups->AnswerCancel();
        pressSave(data);
        QCOMPARE(m_popups->Shown().size(), std::size_t(1));
        QCOMPARE(status(), QString("Graph not saved!"));
        // The whole listing is compared, so a temporary file left behind would be noticed too.
        QCOMPARE(entries(filesDir()), before);
    }

    void aFileThatCannotBeWrittenSaysSo_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reasonPart");
        QTest::newRow("CSV into a missing folder") << "missing/graph.csv" << "";
        QTest::newRow("PNG into a missing folder") << "missing/graph.png" << "";
        // The test creates a folder of this name first, so the chosen path exists but cannot be
        // written as a file.
        QTest::newRow("PDF named like a folder") << "folder.pdf" << "";
        // The proc file system lets nobody create files, not even root, so this row does not
        // depend on the user who runs the tests.
        QTest::newRow("CSV where no file can be made") << "/proc/graph.csv" << "";
        QTest::newRow("another picture type") << "graph.jpg" << "a .png or .pdf file name is needed";
        // No file takes the place of a FIFO or a socket (as root, of /dev/null either).
        QTest::newRow("CSV onto a FIFO") << "fifo.csv" << "(not a regular file)";
        QTest::newRow("PNG onto a FIFO") << "fifo.png" << "(not a regular file)";
        QTest::newRow("PDF onto a socket") << "socket.pdf" << "(not a regular file)";
    }
    void aFileThatCannotBeWrittenSaysSo() {
        QFETCH(QString, file);
        QFETCH(QString, reasonPart);
        QVERIFY(QDir(filesDir()).mkdir("folder.pdf"));
        QVERIFY(makeSpecialNodes(filesDir()));
        // Taken after the folder and the special nodes are made, so that they belong to the
        // expected listing.
        const QStringList before = entries(filesDir());
        m_popups->AnswerFile(file.toStdString());
        pressSave(file.endsWith(".csv"));
        // The reason stands in parentheses behind the fixed text, which tells a failed write from
        // a cancelled dialog: that one shows "Graph not saved!" alone.
        QVERIFY2(status().startsWith("Graph not saved! (") && status().endsWith(")"), qPrintable(status()));
        if (!reasonPart.isEmpty()) QVERIFY(status().contains(reasonPart));
        QCOMPARE(entries(filesDir()), before);
        QVERIFY(entries(QDir(filesDir()).filePath("folder.pdf")).isEmpty());
        // The listing cannot show whether a regular file has taken a node's name, so the types are
        // checked as well.
        QVERIFY(specialNodesKept(filesDir()));
    }

    void anExistingFileIsReplacedOnlyWhenConfirmed_data() {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    // Two answers are queued in the order they are needed: the file name for the dialog, then Yes
    // or No for the question about replacing. A No ends with the same text as a cancelled dialog
    // and leaves the old content in place.
    void anExistingFileIsReplacedOnlyWhenConfirmed() {
        QFETCH(bool, yes);
        const QString path = QDir(filesDir()).filePath("old.csv");
        writeAll(path, "old");
        m_popups->AnswerFile("old.csv");
        if (yes) m_popups->AnswerYes();
        else m_popups->AnswerNo();
        pressSave(true);
        QCOMPARE(readAll(path) != "old", yes);
        QCOMPARE(status(), yes ? "Graph data saved to " + path : QString("Graph not saved!"));
    }

    void rightClickStillShowsHelp_data() {
        QTest::addColumn<int>("graph");
        QTest::addColumn<QString>("title");
        QTest::newRow("roll graph") << int(form::MAINPANEL_GRAPHRaw) << "ROLL-GRAPH-WINDOW:";
        QTest::newRow("video graph") << int(form::MAINPANEL_GRAPHVideo) << "VIDEO-GRAPH-WINDOW:";
    }
    void rightClickStillShowsHelp() {
        QFETCH(int, graph);
        QFETCH(QString, title);
        if (graph == form::MAINPANEL_GRAPHVideo) runFor(form::MAINPANEL_BTNVideo, 200);
        QTest::mouseClick(widgetOf(graph), Qt::RightButton);
        QVERIFY(mainWindow()->findChild<QWidget*>("HelpPanel")->isVisible());
        QVERIFY(text(app().window.panels.help, form::HELPPANEL_TEXThelp).startsWith(title));
        // The help is a panel of the window, not a popup, so the scripted popups have seen
        // nothing.
        QCOMPARE(m_popups->Shown().size(), std::size_t(0));
        // The hover text names the keys.
        char hover[256] = "";
        ui::GetCtrlAttribute(app().window.panels.main, graph, ui::kAttrHoverText, hover, int(sizeof hover));
        QCOMPARE(QString::fromLatin1(hover), kKeys);
    }
};

// Supplies main() for this test program. The include behind it is needed because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(TstGraphExport)
#include "tst_graph_export.moc"
