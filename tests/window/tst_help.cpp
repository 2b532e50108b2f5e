// The help table: one row per control with help, each placed by its rule
// beside the control on the real window.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <set>

#include "form.h"
#include "help.h"
#include "panel_window.h"
#include "panels.h"
#include "ui.h"

namespace {

// The window the tests load the form into.
PanelWindow g_window;

// Pixels within the panel that holds the control, not within the window. A control on a tab page
// therefore needs the offsets of the tabs around it added, as placement() does.
struct Rect {
    int top = 0, left = 0, height = 0, width = 0;
};

Rect rectOf(int panel, int control) {
    Rect r;
    ui::GetCtrlBoundingRect(panel, control, &r.top, &r.left, &r.height, &r.width);
    return r;
}

// Searches the form's control list for the id. An unknown id gives -1, which panelOf() in turn
// maps to the panel handle -1.
int pageOf(int control) {
    for (const form::ControlEntry& e : form::kControls)
        if (e.id == control) return e.page;
    return -1;
}

// The match is exact, including case. -1 means the form has no such control, and callers check for
// that before using the id.
int controlNamed(const QByteArray& name) {
    for (const form::ControlEntry& e : form::kControls)
        if (name == e.objectName) return e.id;
    return -1;
}

// Translates the form's fixed page number into the handle it got at load time. The handles are
// read on each call because they are only valid once initTestCase() has loaded the panels.
int panelOf(int page) {
    switch (page) {
        case form::kMainPanel: return g_window.panels.main;
        case form::kEvalPage: return g_window.panels.eval;
        case form::kCalibPage: return g_window.panels.calib;
        case form::kOpticsPage: return g_window.panels.optics;
        case form::kCalibStepsPage: return g_window.panels.calibSteps;
        case form::kRecorderPage: return g_window.panels.recorder;
        case form::kConnectPage: return g_window.panels.connect;
        default: return -1;
    }
}

}  // namespace

// All tests share the one loaded window, and the help panel keeps its state from one test to the
// next. A test that depends on that state has to set it itself, as noHelp() does by hiding the
// panel first.
class TstHelp : public QObject {
    Q_OBJECT
private slots:
    // If loading fails here, QtTest runs none of the test functions, so they can rely on valid
    // panel handles.
    void initTestCase() { QCOMPARE(LoadWindowPanels(g_window, DURAX_FORM_FILE), 0); }
    void cleanupTestCase() { DiscardWindowPanels(g_window); }

    // Each control once, a rule that fits its page, a text that names it first.
    void tableIsConsistent() {
        int count = 0;
        const HelpEntry* rows = HelpTable(&count);
        QVERIFY(count > 0);
        std::set<int> seen;
        for (int i = 0; i < count; ++i) {
            const HelpEntry& e = rows[i];
            // insert() reports false in second when the id is already in the set, so the second
            // row for a control fails.
            QVERIFY2(seen.insert(e.control).second, "a control with two help rows");
            const int page = pageOf(e.control);
            QVERIFY(page > 0);
            QVERIFY(e.rule >= 1 && e.rule <= 9);
            const bool tabPage = page == form::kEvalPage || page == form::kOpticsPage || page == form::kRecorderPage ||
                                 page == form::kConnectPage;
            // Comparing two truth values checks both directions: a row on these four pages must
            // have rule 1, and a row elsewhere must not. With the next check, rows on the
            // remaining pages are left with rules 4 to 9.
            QCOMPARE(e.rule == 1, tabPage);
            QCOMPARE(e.rule == 2 || e.rule == 3, page == form::kCalibStepsPage);
            QVERIFY(e.text && std::strchr(e.text, '\n'));
        }
        QVERIFY(!HelpOf(form::MAINPANEL_TOGGButtonRaw));
        QVERIFY(!HelpOf(form::MAINPANEL_RBTRam));
    }

    // The table against the documented texts (docs/help.md), letter for
    // letter and blank for blank: every documented row is in the table with
    // its rule and text, and the table has no other rows.
    void tableMatchesTheDocumentedTexts() {
        QFile doc(DURAX_HELP_DOC);
        QVERIFY(doc.open(QIODevice::ReadOnly));
        const QString all = QString::fromUtf8(doc.readAll());
        // Captures the control name without its CC_ prefix, the one-digit rule and the quoted
        // text. The text match is greedy up to the closing quote and bar at the line's end, so
        // quotes inside a text stay part of it. Lines of another layout are skipped.
        static const QRegularExpression row(QStringLiteral("^\\| [^|]+ \\| `CC_(\\w+)` \\| (\\d) \\| \"(.*)\" \\|$"),
                                            QRegularExpression::MultilineOption);
        int rows = 0;
        for (auto it = row.globalMatch(all); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QByteArray name = m.captured(1).toLatin1();
            const int control = controlNamed(name);
            QVERIFY2(control > 0, name.constData());
            const HelpEntry* e = HelpOf(control);
            QVERIFY2(e, name.constData());
            QCOMPARE(e->rule, m.captured(2).toInt());
            // The panel's texts are Windows-1252 bytes: the micro sign is 0xB5.
            const QByteArray documented = m.captured(3).replace(QStringLiteral("\\n"), QStringLiteral("\n")).toLatin1();
            // The document writes a line break as a backslash and an n, already replaced here. The
            // micro sign takes two bytes in the UTF-8 document but one in the table, hence the
            // conversion before comparing.
            QCOMPARE(QByteArray(e->text), documented);
            ++rows;
        }
        int count = 0;
        HelpTable(&count);
        // The fixed number catches document rows that the pattern no longer matches, which the
        // loop would pass over unnoticed. Adding or removing a help row means changing the
        // document, the table and this number together.
        QCOMPARE(rows, 56);
        QCOMPARE(count, rows);
    }

    // Goes through the control list to name each data row after the control's object name. An id
    // that is not in the list adds no row.
    void noHelp_data() {
        QTest::addColumn<int>("control");
        const int none[] = {form::MAINPANEL_TOGGButtonRaw, form::MAINPANEL_RBTRam, form::MAINPANEL_RBTEeprom,
                            form::MAINPANEL_RBTFile, form::MAINPANEL_DECOmaxmin1, form::RECORDERPAGE_PICBTNrecfile,
                            form::RECORDERPAGE_CBTNStartRecord, form::RECORDERPAGE_PICBTNStopRecord,
                            form::CONNECTPAGE_STRINGipAddress, form::CONNECTPAGE_StringPortNumber,
                            form::CALIBPAGE_TEXTcalibration, form::CALIBPAGE_WriteXFLASH, form::CALIBPAGE_ReadXFLASH,
                            form::CALIBPAGE_RBTHeader, form::CALIBPAGE_RBTLookup, form::CALIBDATAPAGE_DROPhwtype,
                            form::CALIBDATAPAGE_PICBTNcalibfile};
        for (int c : none)
            for (const form::ControlEntry& e : form::kControls)
                if (e.id == c) QTest::newRow(e.objectName) << c;
    }
    void noHelp() {
        QFETCH(int, control);
        QVERIFY(!HelpOf(control));
        // An earlier test may have left the help on screen. Hiding it first means that a visible
        // panel below can only come from this call.
        ui::HidePanel(g_window.panels.help);
        QVERIFY(!HelpOnRightClick(g_window, panelOf(pageOf(control)), control, ui::kEventRightClick));
        // Starts at 1 so that the test also fails if the attribute is not written.
        int visible = 1;
        ui::GetPanelAttribute(g_window.panels.help, ui::kPanelVisible, &visible);
        QCOMPARE(visible, 0);
    }

    // Each text, the longest with five lines and more after wrapping, is
    // shown whole: the HelpPanel needs no scrolling.
    void everyTextIsShownInFull() {
        QWidget* main = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "MainPanel") main = w;
        QVERIFY(main);
        // The scroll bars get their real ranges only once the box is laid out at its true size, so
        // the window has to be shown.
        main->show();
        auto* box = main->findChild<QPlainTextEdit*>("TEXThelp");
        QVERIFY(box);
        int count = 0;
        const HelpEntry* rows = HelpTable(&count);
        for (int i = 0; i < count; ++i) {
            ShowHelp(g_window, panelOf(pageOf(rows[i].control)), rows[i].control);
            // Lets pending layout and resize events run before the scroll bars are read.
            QCoreApplication::processEvents();
            // A maximum of 0 means there is nothing to scroll to, so the whole text fits.
            QVERIFY2(box->verticalScrollBar()->maximum() == 0, rows[i].text);
            QVERIFY2(box->horizontalScrollBar()->maximum() == 0, rows[i].text);
        }
        main->hide();
    }

    // Covers every rule from 1 to 9, and rule 1 once for each of its four pages. The column is an
    // int and QtTest checks the type of each value streamed in, hence the casts.
    void placement_data() {
        QTest::addColumn<int>("control");
        QTest::newRow("rule 1 EVAL page") << int(form::EVALPAGE_DROPevalmode);
        QTest::newRow("rule 1 OPTICS page") << int(form::OPTICSPAGE_SLIDEpower);
        QTest::newRow("rule 1 RECORDER page") << int(form::RECORDERPAGE_NUMinctime);
        QTest::newRow("rule 1 CONNECT page") << int(form::CONNECTPAGE_CBTNTryToConnect);
        QTest::newRow("rule 4 RUN") << int(form::MAINPANEL_BTNRun);
        QTest::newRow("rule 5 SEND") << int(form::MAINPANEL_BTNSend);
        QTest::newRow("rule 6 GET") << int(form::MAINPANEL_BTNGet);
        QTest::newRow("rule 7 E-BEG") << int(form::MAINPANEL_NEDITEdgeLeft);
        QTest::newRow("rule 8 E-END") << int(form::MAINPANEL_NEDITEdgeRight);
        QTest::newRow("rule 9 video graph") << int(form::MAINPANEL_GRAPHVideo);
        QTest::newRow("rule 2 CALC") << int(form::CALIBSTEPSPAGE_ButtonDoFit);
        QTest::newRow("rule 3 WRITE-XF") << int(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
    }
    // Works out the expected position from the live rectangles, independently of the help code,
    // then right-clicks and compares.
    void placement() {
        QFETCH(int, control);
        const HelpEntry* e = HelpOf(control);
        QVERIFY(e);
        const int panel = panelOf(pageOf(control));
        const Rect ctl = rectOf(panel, control);
        const Rect tab = rectOf(g_window.panels.main, form::MAINPANEL_TABmain);
        const Rect roll = rectOf(g_window.panels.main, form::MAINPANEL_GRAPHRaw);
        const Rect nested = rectOf(g_window.panels.calib, form::CALIBPAGE_TABcalib);
        int top = 0, left = 0;
        switch (e->rule) {
            // The height follows the control, but the left edge follows the tab, so the help
            // stands beside the page. With tab.top 100 and ctl.top 40 the top is 165; with
            // tab.left 10 and tab.width 300 the left is 315.
            case 1: top = tab.top + ctl.top + 25; left = tab.left + tab.width + 5; break;
            // These controls sit on a tab within a tab, so both tabs' offsets are added. Rule 3
            // differs only in leaving out the 25 pixels.
            case 2: top = tab.top + nested.top + ctl.top + 25; left = tab.left + nested.left + nested.width + 5; break;
            case 3: top = tab.top + nested.top + ctl.top; left = tab.left + nested.left + nested.width + 5; break;
            case 4: top = ctl.top + 25; left = ctl.left + ctl.width + 5; break;
            case 5: top = ctl.top - 25; left = ctl.left + ctl.width + 15; break;
            case 6: top = ctl.top - 45; left = ctl.left + ctl.width + 15; break;
            case 7: top = ctl.top; left = ctl.left + ctl.width + 5; break;
            // The help goes to the left here: a field at 600 that is 60 wide puts it at 340.
            case 8: top = ctl.top; left = ctl.left - ctl.width - 200; break;
            // The clicked control's own rectangle plays no part; the position is measured from the
            // GRAPHRaw graph.
            case 9: top = roll.top + 25; left = roll.left + 25; break;
            default: QFAIL("no case for this rule");
        }
        if (e->rule == 8) QVERIFY(left < ctl.left);  // E-END's help stands left of its field
        // Where the rule's position would cut the text at the window's edge,
        // the help moves in just far enough.
        int windowWidth = 0, windowHeight = 0, width = 0, height = 0;
        ui::GetPanelAttribute(g_window.panels.main, ui::kPanelWidth, &windowWidth);
        ui::GetPanelAttribute(g_window.panels.main, ui::kPanelHeight, &windowHeight);
        // The size is read before the help is shown, so the limits below assume that showing a
        // text does not resize the panel.
        ui::GetPanelAttribute(g_window.panels.help, ui::kPanelWidth, &width);
        ui::GetPanelAttribute(g_window.panels.help, ui::kPanelHeight, &height);
        // In a window 1000 wide, a help panel 300 wide meant for 800 moves to 700, and one meant
        // for -40 moves to 0. The outer max makes 0 win when the help is larger than the window.
        left = std::max(0, std::min(left, windowWidth - width));
        top = std::max(0, std::min(top, windowHeight - height));
        for (int other : {int(ui::kEventLeftClick), int(ui::kEventLeftDoubleClick), int(ui::kEventKeyPress)})
            QVERIFY(!HelpOnRightClick(g_window, panel, control, other));
        QVERIFY(HelpOnRightClick(g_window, panel, control, ui::kEventRightClick));
        int shownTop = 0, shownLeft = 0;
        ui::GetPanelAttribute(g_window.panels.help, ui::kPanelTop, &shownTop);
        ui::GetPanelAttribute(g_window.panels.help, ui::kPanelLeft, &shownLeft);
        QCOMPARE(shownTop, top);
        QCOMPARE(shownLeft, left);
        char shown[512] = "";
        // The buffer has to hold the longest help text and its terminating zero, so texts can have
        // up to 511 bytes.
        ui::GetCtrlVal(g_window.panels.help, form::HELPPANEL_TEXThelp, shown, sizeof shown);
        QCOMPARE(QByteArray(shown), QByteArray(e->text));
    }

    // WRITE-XF's help stands 25 pixels higher, relative to the button, than
    // that of the other controls of its page.
    void writeXfStandsHigher() {
        // Shows the help and returns its distance below the control's own top. What remains is the
        // offset of the two tabs plus the rule's constant, which makes controls at different
        // heights comparable.
        auto offset = [](int control) {
            int top = 0;
            ShowHelp(g_window, g_window.panels.calibSteps, control);
            ui::GetPanelAttribute(g_window.panels.help, ui::kPanelTop, &top);
            return top - rectOf(g_window.panels.calibSteps, control).top;
        };
        const int writeXf = offset(form::CALIBSTEPSPAGE_ButtonSaveCalValues);
        // With tab.top 100 and nested.top 30, rule 2 gives 155 and rule 3 gives 130. The
        // difference is exact only while none of these positions is moved in at the window's edge.
        for (int c : {form::CALIBSTEPSPAGE_ButtonDoFit, form::CALIBSTEPSPAGE_CBTNDiscardCalib, form::CALIBSTEPSPAGE_NUMslope})
            QCOMPARE(writeXf, offset(c) - 25);
    }
};

// Creates the QApplication that the widgets need before any test runs.
QTEST_MAIN(TstHelp)
#include "tst_help.moc"
