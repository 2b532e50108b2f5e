// The panel's window object holds the handles, the StatusLine's state and
// the program's texts.
#include <QtTest>

#include "app_texts.h"
#include "panel_window.h"
#include "panels.h"

class TestPanelWindow : public QObject {
    Q_OBJECT
private slots:
    void windowHoldsItsTexts() {
        PanelWindow w;
        QCOMPARE(QByteArray(w.texts.productName), QByteArray("DURAX-TB-Ridad"));
        QCOMPARE(QByteArray(w.texts.buildText), QByteArray(BuildText()));
        QVERIFY(!w.statusLine.soonPending);
    }
};

QTEST_GUILESS_MAIN(TestPanelWindow)
#include "tst_panel_window.moc"
