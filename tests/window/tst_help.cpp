// The help table: one row per control with help, each placed by its rule
// beside the control on the real window.
#include <QtTest>

#include <QApplication>
#include <cstring>
#include <set>

#include "form.h"
#include "help.h"
#include "panels.h"
#include "ui.h"

namespace {

struct Rect {
    int top = 0, left = 0, height = 0, width = 0;
};

Rect rectOf(int panel, int control) {
    Rect r;
    ui::GetCtrlBoundingRect(panel, control, &r.top, &r.left, &r.height, &r.width);
    return r;
}

int pageOf(int control) {
    for (const form::ControlEntry& e : form::kControls)
        if (e.id == control) return e.page;
    return -1;
}

int panelOf(int page) {
    switch (page) {
        case form::kMainPanel: return Panels.main;
        case form::kEvalPage: return Panels.eval;
        case form::kCalibPage: return Panels.calib;
        case form::kOpticsPage: return Panels.optics;
        case form::kCalibStepsPage: return Panels.calibSteps;
        case form::kRecorderPage: return Panels.recorder;
        case form::kConnectPage: return Panels.connect;
        default: return -1;
    }
}

}  // namespace

class TstHelp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(LoadWindowPanels(DURAX_FORM_FILE), 0); }
    void cleanupTestCase() { DiscardWindowPanels(); }

    // Each control once, a rule that fits its page, a text that names it first.
    void tableIsConsistent() {
        int count = 0;
        const HelpEntry* rows = HelpTable(&count);
        QVERIFY(count > 0);
        std::set<int> seen;
        for (int i = 0; i < count; ++i) {
            const HelpEntry& e = rows[i];
            QVERIFY2(seen.insert(e.control).second, "a control with two help rows");
            const int page = pageOf(e.control);
            QVERIFY(page > 0);
            QVERIFY(e.rule >= 1 && e.rule <= 9);
            const bool tabPage = page == form::kEvalPage || page == form::kOpticsPage || page == form::kRecorderPage ||
                                 page == form::kConnectPage;
            QCOMPARE(e.rule == 1, tabPage);
            QCOMPARE(e.rule == 2 || e.rule == 3, page == form::kCalibStepsPage);
            QVERIFY(e.text && std::strchr(e.text, '\n'));
        }
        QVERIFY(!HelpOf(form::MAINPANEL_TOGGButtonRaw));
        QVERIFY(!HelpOf(form::MAINPANEL_RBTRam));
    }

    void placement_data() {
        QTest::addColumn<int>("control");
        QTest::newRow("rule 1 EVAL page") << int(form::EVALPAGE_DROPevalmode);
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
    void placement() {
        QFETCH(int, control);
        const HelpEntry* e = HelpOf(control);
        QVERIFY(e);
        const int panel = panelOf(pageOf(control));
        const Rect ctl = rectOf(panel, control);
        const Rect tab = rectOf(Panels.main, form::MAINPANEL_TABmain);
        const Rect roll = rectOf(Panels.main, form::MAINPANEL_GRAPHRaw);
        const Rect nested = rectOf(Panels.calib, form::CALIBPAGE_TABcalib);
        int top = 0, left = 0;
        switch (e->rule) {
            case 1: top = tab.top + ctl.top + 25; left = tab.left + tab.width + 5; break;
            case 2: top = tab.top + nested.top + ctl.top + 25; left = tab.left + nested.left + nested.width + 5; break;
            case 3: top = tab.top + nested.top + ctl.top; left = tab.left + nested.left + nested.width + 5; break;
            case 4: top = ctl.top + 25; left = ctl.left + ctl.width + 5; break;
            case 5: top = ctl.top - 25; left = ctl.left + ctl.width + 15; break;
            case 6: top = ctl.top - 45; left = ctl.left + ctl.width + 15; break;
            case 7: top = ctl.top; left = ctl.left + ctl.width + 5; break;
            case 8: top = ctl.top; left = ctl.left - ctl.width - 200; break;
            case 9: top = roll.top + 25; left = roll.left + 25; break;
            default: QFAIL("no case for this rule");
        }
        QVERIFY(!HelpOnRightClick(panel, control, ui::kEventLeftClick));
        QVERIFY(HelpOnRightClick(panel, control, ui::kEventRightClick));
        int shownTop = 0, shownLeft = 0;
        ui::GetPanelAttribute(Panels.help, ui::kPanelTop, &shownTop);
        ui::GetPanelAttribute(Panels.help, ui::kPanelLeft, &shownLeft);
        QCOMPARE(shownTop, top);
        QCOMPARE(shownLeft, left);
        char shown[512] = "";
        ui::GetCtrlVal(Panels.help, form::HELPPANEL_TEXThelp, shown, sizeof shown);
        QCOMPARE(QByteArray(shown), QByteArray(e->text));
    }
};

QTEST_MAIN(TstHelp)
#include "tst_help.moc"
