// The panel's window object holds the handles, the StatusLine's state and
// the program's texts the old names reach.
#include <QtTest>

#include "app_texts.h"
#include "panel_window.h"
#include "panels.h"

class TestPanelWindow : public QObject {
    Q_OBJECT
private slots:
    void oldNamesAreTheWindowsMembers() {
        PanelWindow& w = ThePanelWindow();
        QCOMPARE(&w, &ThePanelWindow());
        QCOMPARE(&Panels, &w.panels);
        QCOMPARE(&App, &w.texts);
        QCOMPARE(QByteArray(App.productName), QByteArray("DURAX-TB-Ridad"));
        QCOMPARE(QByteArray(App.buildText), QByteArray(BuildText()));
        QVERIFY(!w.statusLine.soonPending);
    }
};

QTEST_GUILESS_MAIN(TestPanelWindow)
#include "tst_panel_window.moc"
