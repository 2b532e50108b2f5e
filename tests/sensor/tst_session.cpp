// Sensor sessions: one per sensor, each with its own link and its own record
// of the sensor; a panel's context holds its session with its window and the
// shows.
#include <QtTest>

#include <cstdio>

#include "commands.h"
#include "firmware_text.h"
#include "model.h"
#include "page_shows.h"
#include "panel_context.h"
#include "panel_window.h"
#include "session.h"
#include "shared_data.h"

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void sessionsOwnTheirLinks() {
        SensorSession a, b, c;
        QVERIFY(&a.link != &b.link);
        QVERIFY(&a.link != &c.link);
        Link shared;
        SensorSession over(shared);
        QCOMPARE(&over.link, &shared);
        // What one session learns stays its own.
        a.serviceCode = 0x1234;
        a.parameters.TeachValue = 3000;
        a.video[7] = 999;
        std::snprintf(a.firmware.formatted, sizeof a.firmware.formatted, "DURAX-TB   X");
        QCOMPARE(b.serviceCode, std::uint16_t(0x5AC3));
        QCOMPARE(b.parameters.TeachValue, std::uint16_t(0));
        QCOMPARE(b.video[7], std::uint16_t(0));
        QCOMPARE(QByteArray(b.firmware.formatted), QByteArray("V4.0"));
    }

    // Start values go to the session they are asked for: the hardware block
    // and profile before a sensor was read (type code 508291, order number
    // 610020, 6144 pixels, 50 mm).
    void modelStartValuesStayInTheirSession() {
        SensorSession a, b, c;
        a.hardware.typeCode = b.hardware.typeCode = 508292;
        a.hardware.pixelCount = b.hardware.pixelCount = 2048;
        a.profile.workingRangeMm = b.profile.workingRangeMm = 25.0;
        const std::uint32_t otherType = c.hardware.typeCode = 508293;
        SetModelStartValues(a);
        QCOMPARE(a.hardware.typeCode, std::uint32_t(508291));
        QCOMPARE(a.hardware.orderNumber, std::uint32_t(610020));
        QCOMPARE(a.hardware.pixelCount, std::int16_t(6144));
        QCOMPARE(a.profile.workingRangeMm, 50.0);
        QCOMPARE(b.hardware.typeCode, std::uint32_t(508292));
        QCOMPARE(b.hardware.pixelCount, std::int16_t(2048));
        QCOMPARE(b.profile.workingRangeMm, 25.0);
        QCOMPARE(c.hardware.typeCode, otherType);
        SetModelStartValues(c);
        QCOMPARE(c.hardware.typeCode, std::uint32_t(508291));
    }

    // A session's frames have the sizes of the sensor's blocks.
    void sessionFramesHaveTheirWireSizes() {
        SensorSession s;
        QCOMPARE(sizeof s.video, std::size_t(512));
        QCOMPARE(sizeof s.measurement, std::size_t(36));
    }

    // A panel's context is its session and window; a show reaches only the
    // table it was installed in.
    void panelContextHoldsSessionWindowAndShows() {
        SensorSession session;
        PanelWindow window;
        PanelContext c(session, window);
        QCOMPARE(&c.session, &session);
        QCOMPARE(&c.window, &window);

        static int shown = -1;
        PageShows own;
        own.evaluationEnd = [](int pixel) { shown = pixel; };
        ShowEvaluationEnd(c.shows, 100);
        QCOMPARE(shown, -1);
        ShowEvaluationEnd(own, 4711);
        QCOMPARE(shown, 4711);
        Show(own, &PageShows::evaluationEnd, 12);
        QCOMPARE(shown, 12);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
