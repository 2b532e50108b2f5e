// Right-click help on the running window: what shows it, what hides it, and
// that no menu of the toolkit ever opens in its place.
#include <QtTest>

#include <QApplication>
#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <iterator>

#include "form.h"
#include "help.h"
#include "panel_fixture.h"
#include "panels.h"
#include "ui.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace

namespace {

QWidget* helpPanel() { return mainWindow()->findChild<QWidget*>("HelpPanel"); }

QPoint helpPlace() {
    int top = 0, left = 0;
    ui::GetPanelAttribute(pages().help, ui::kPanelTop, &top);
    ui::GetPanelAttribute(pages().help, ui::kPanelLeft, &left);
    return {left, top};
}

// Sends the toolkit's context-menu request as a right click on the window
// makes it; a menu that opens anyway is closed again and counted.
int menusOpenedBy(QWidget* target) {
    int opened = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++opened;
            popup->close();
        }
    });
    closer.start(20);
    QContextMenuEvent e(QContextMenuEvent::Mouse, target->rect().center(), target->mapToGlobal(target->rect().center()));
    QApplication::sendEvent(target, &e);
    QTest::qWait(60);
    return opened;
}

struct Place {
    int panel = -1;
    int tabIndex = -1;     // on the main tab control
    int nestedIndex = -1;  // on the CalibPage's tab control
};

// The panel that holds a control, and the tab pages to bring it to the front.
Place placeOf(int control) {
    int page = -1;
    for (const form::ControlEntry& e : form::kControls)
        if (e.id == control) page = e.page;
    Place p;
    const int handles[] = {0, pages().main, pages().help, pages().eval, pages().optics, pages().calib,
                           pages().calibSteps, pages().calibData, pages().recorder, pages().connect};
    if (page > 0 && page < int(std::size(handles))) p.panel = handles[page];
    for (const form::PageEntry& e : form::kPages) {
        if (e.page != page || e.tabIndex < 0) continue;
        if (e.parent == form::kCalibPage) {
            p.nestedIndex = e.tabIndex;
            p.tabIndex = 2;
        } else {
            p.tabIndex = e.tabIndex;
        }
    }
    return p;
}

QRect rectOf(int panel, int control) {
    int top = 0, left = 0, height = 0, width = 0;
    ui::GetCtrlBoundingRect(panel, control, &top, &left, &height, &width);
    return QRect(left, top, width, height);
}

// Where the placement rule puts the help's top left corner.
QPoint rulePlace(int rule, int panel, int control) {
    const QRect ctl = rectOf(panel, control);
    const QRect tab = rectOf(pages().main, form::MAINPANEL_TABmain);
    const QRect nested = rectOf(pages().calib, form::CALIBPAGE_TABcalib);
    int rollShown = 1;
    ui::GetCtrlAttribute(pages().main, form::MAINPANEL_GRAPHRaw, ui::kAttrVisible, &rollShown);
    const QRect roll = rectOf(pages().main, rollShown ? form::MAINPANEL_GRAPHRaw : form::MAINPANEL_GRAPHVideo);
    switch (rule) {
        case 1: return {tab.left() + tab.width() + 5, tab.top() + ctl.top() + 25};
        case 2: return {tab.left() + nested.left() + nested.width() + 5, tab.top() + nested.top() + ctl.top() + 25};
        case 3: return {tab.left() + nested.left() + nested.width() + 5, tab.top() + nested.top() + ctl.top()};
        case 4: return {ctl.left() + ctl.width() + 5, ctl.top() + 25};
        case 5: return {ctl.left() + ctl.width() + 15, ctl.top() - 25};
        case 6: return {ctl.left() + ctl.width() + 15, ctl.top() - 45};
        case 7: return {ctl.left() + ctl.width() + 5, ctl.top()};
        case 8: return {ctl.left() - ctl.width() - 200, ctl.top()};
        case 9: return {roll.left() + 25, roll.top() + 25};
        default: return {};
    }
}

}  // namespace

class TstContextHelp : public QObject, panel_fixture::PanelSession {
    Q_OBJECT
private slots:
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
    }

    void hides_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("left click on its text") << "left";
        QTest::newRow("right click on it") << "right";
        QTest::newRow("focus moves away") << "focus";
        QTest::newRow("close event") << "close";
    }
    void hides() {
        QFETCH(QString, how);
        QVERIFY(startWithoutSensor());
        QTest::mouseClick(widgetOf(form::MAINPANEL_BTNSend), Qt::RightButton);
        QWidget* help = helpPanel();
        QVERIFY(help->isVisible());
        const QString shown = text(pages().help, form::HELPPANEL_TEXThelp);
        QWidget* textBox = widgetOf(form::HELPPANEL_TEXThelp);
        if (how == "left") {
            // The text fills the panel: a click on it is a click on the panel.
            QWidget* under = help->childAt(textBox->geometry().center());
            QTest::mouseClick(under ? under : help, Qt::LeftButton);
        } else if (how == "right") {
            QTest::mouseClick(help, Qt::RightButton);
        } else if (how == "focus") {
            QTRY_VERIFY(help->hasFocus());
            widgetOf(form::MAINPANEL_NEDITEdgeLeft)->setFocus(Qt::MouseFocusReason);
        } else {
            QCloseEvent e;
            QApplication::sendEvent(help, &e);
        }
        QTRY_VERIFY(!help->isVisible());
        // The text stays until the next help replaces it.
        QCOMPARE(text(pages().help, form::HELPPANEL_TEXThelp), shown);
        QVERIFY(mainWindow()->isVisible());
    }

    // Another right click moves the shown panel and replaces its text.
    void anotherRightClickMovesIt() {
        QVERIFY(startWithoutSensor());
        QTest::mouseClick(widgetOf(form::MAINPANEL_BTNRun), Qt::RightButton);
        const QPoint first = helpPlace();
        QTest::mouseClick(widgetOf(form::MAINPANEL_BTNGet), Qt::RightButton);
        QVERIFY(helpPanel()->isVisible());
        QVERIFY(helpPlace() != first);
        QVERIFY(text(pages().help, form::HELPPANEL_TEXThelp).startsWith("GET-BUTTON:\n"));
    }

    // No edit menu over a field, with help or without; the spin box's own
    // line edit is where the toolkit sends the request.
    void noToolkitMenu_data() {
        QTest::addColumn<int>("control");
        QTest::newRow("SAMPLES spin box") << int(form::RECORDERPAGE_NUMsample);
        QTest::newRow("E-BEG spin box") << int(form::MAINPANEL_NEDITEdgeLeft);
        QTest::newRow("IP address field (no help)") << int(form::CONNECTPAGE_STRINGipAddress);
        QTest::newRow("port field (no help)") << int(form::CONNECTPAGE_StringPortNumber);
        QTest::newRow("connection log") << int(form::CONNECTPAGE_TEXTconnectionLog);
    }
    void noToolkitMenu() {
        QFETCH(int, control);
        QVERIFY(startWithoutSensor());
        QWidget* w = widgetOf(control);
        QVERIFY(w);
        QWidget* target = w;
        if (auto* edit = w->findChild<QLineEdit*>()) target = edit;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) target = area->viewport();
        QCOMPARE(menusOpenedBy(target), 0);
    }

    // Every help text is wholly inside the window, so none is cut: at the
    // rule's position where it fits there, else moved in just far enough.
    void everyHelpLiesWithinTheWindow() {
        QVERIFY(startWithSensor());
        QWidget* main = mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        int count = 0, clicked = 0, moved = 0;
        const HelpEntry* rows = HelpTable(&count);
        for (int i = 0; i < count; ++i) {
            const int control = rows[i].control;
            const char* name = "?";
            for (const form::ControlEntry& e : form::kControls)
                if (e.id == control) name = e.objectName;
            const Place p = placeOf(control);
            if (p.tabIndex >= 0) ui::SetActiveTabPage(pages().main, form::MAINPANEL_TABmain, p.tabIndex);
            if (p.nestedIndex >= 0) ui::SetActiveTabPage(pages().calib, form::CALIBPAGE_TABcalib, p.nestedIndex);
            QCoreApplication::processEvents();
            QWidget* w = widgetOf(control);
            QVERIFY2(w, name);
            // A control the window hides or dims now (one of the two graphs)
            // gets its help as its right click would give it.
            if (w->isVisible() && w->isEnabled()) {
                QTest::mouseClick(w, Qt::RightButton);
                if (rows[i].rule == 4) ++clicked;
            } else {
                ShowHelp(app().window, p.panel, control);
            }
            QWidget* help = helpPanel();
            QVERIFY2(help->isVisible(), name);
            QVERIFY2(text(pages().help, form::HELPPANEL_TEXThelp).toLatin1() == QByteArray(rows[i].text), name);
            const QRect shown = help->geometry();
            const QPoint rule = rulePlace(rows[i].rule, p.panel, control);
            const QPoint expected(std::clamp(rule.x(), 0, main->width() - shown.width()),
                                  std::clamp(rule.y(), 0, main->height() - shown.height()));
            QVERIFY2(main->rect().contains(shown), qPrintable(QString("%1 at %2,%3").arg(name).arg(shown.x()).arg(shown.y())));
            QVERIFY2(shown.topLeft() == expected,
                     qPrintable(QString("%1 at %2,%3, rule %4,%5").arg(name).arg(shown.x()).arg(shown.y())
                                    .arg(rule.x()).arg(rule.y())));
            if (rule != expected) ++moved;
        }
        QCOMPARE(clicked, 6);  // RUN, STOP, VIDEO, RESET, MM and ZOOM by a real right click
        // At the window's first size the controls of its bottom row (RUN,
        // STOP, VIDEO, MM, ZOOM, SEND, GET, E-BEG, E-END) and RESET at its
        // right edge would have their help cut.
        QVERIFY(moved >= 6);
    }

    // Both graphs lie in one place: with only the video graph ever shown, its
    // help stands beside it, not in the window's corner.
    void videoGraphHelpBeforeTheRollGraphWasShown() {
        QVERIFY(startWithSensor());
        QWidget* video = widgetOf(form::MAINPANEL_GRAPHVideo);
        QVERIFY(video->isVisible());
        QVERIFY(widgetOf(form::MAINPANEL_GRAPHRaw)->isHidden());
        QTest::mouseClick(video, Qt::RightButton);
        QVERIFY(helpPanel()->isVisible());
        QCOMPARE(helpPlace(), video->geometry().topLeft() + QPoint(25, 25));
        QVERIFY(text(pages().help, form::HELPPANEL_TEXThelp).startsWith("VIDEO-GRAPH-WINDOW:\n"));
    }
};

QTEST_MAIN(TstContextHelp)
#include "tst_context_help.moc"
