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

#include "form.h"
#include "help.h"
#include "panel_fixture.h"
#include "panels.h"
#include "ui.h"

using namespace panel_fixture;

namespace {

QWidget* helpPanel() { return mainWindow()->findChild<QWidget*>("HelpPanel"); }

QPoint helpPlace() {
    int top = 0, left = 0;
    ui::GetPanelAttribute(Panels.help, ui::kPanelTop, &top);
    ui::GetPanelAttribute(Panels.help, ui::kPanelLeft, &left);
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

}  // namespace

class TstContextHelp : public QObject, PanelSession {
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
        const QString shown = text(Panels.help, form::HELPPANEL_TEXThelp);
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
        QCOMPARE(text(Panels.help, form::HELPPANEL_TEXThelp), shown);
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
        QVERIFY(text(Panels.help, form::HELPPANEL_TEXThelp).startsWith("GET-BUTTON:\n"));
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
        QVERIFY(text(Panels.help, form::HELPPANEL_TEXThelp).startsWith("VIDEO-GRAPH-WINDOW:\n"));
    }
};

QTEST_MAIN(TstContextHelp)
#include "tst_context_help.moc"
