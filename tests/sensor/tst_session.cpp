// Sensor sessions: one per sensor, each with its own link and its own record
// of the sensor; the panel's session is the one the old names reach, and the
// panel's context holds it with the window and the shows.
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
        SensorSession a, b;
        QVERIFY(&a.link != &b.link);
        QVERIFY(&a.link != &PanelLink());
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
        SensorSession a, b;
        a.hardware.typeCode = b.hardware.typeCode = 508292;
        a.hardware.pixelCount = b.hardware.pixelCount = 2048;
        a.profile.workingRangeMm = b.profile.workingRangeMm = 25.0;
        const std::uint32_t panelType = PanelSession().hardware.typeCode = 508293;
        SetModelStartValues(a);
        QCOMPARE(a.hardware.typeCode, std::uint32_t(508291));
        QCOMPARE(a.hardware.orderNumber, std::uint32_t(610020));
        QCOMPARE(a.hardware.pixelCount, std::int16_t(6144));
        QCOMPARE(a.profile.workingRangeMm, 50.0);
        QCOMPARE(b.hardware.typeCode, std::uint32_t(508292));
        QCOMPARE(b.hardware.pixelCount, std::int16_t(2048));
        QCOMPARE(b.profile.workingRangeMm, 25.0);
        QCOMPARE(PanelSession().hardware.typeCode, panelType);
        SetModelStartValues(PanelSession());
        QCOMPARE(PanelSession().hardware.typeCode, std::uint32_t(508291));
    }

    // The old names are the panel session's members, over the panel's link.
    void panelSessionIsTheOldNames() {
        SensorSession& s = PanelSession();
        QCOMPARE(&s, &PanelSession());
        QCOMPARE(&s.link, &PanelLink());
        QCOMPARE(&ServiceCode, &s.serviceCode);
        QCOMPARE(&FirmwareText, &s.firmware);
        QCOMPARE(&HardwareInfo, &s.hardware);
        QCOMPARE(&ModelProfile, &s.profile);
        QCOMPARE(&PixelAxis[0], &s.pixelAxis[0]);
        QCOMPARE(&PixelAxisMm[0], &s.pixelAxisMm[0]);
        QCOMPARE(&CalibrationRecord, &s.calibration);
        QCOMPARE(&ParameterFrame, &s.parameters);
        QCOMPARE(&MeasurementFrame[0], &s.measurement[0]);
        QCOMPARE(&VideoSignal[0], &s.video[0]);
        QCOMPARE(&ThresholdLine[0], &s.threshold[0]);
        QCOMPARE(&AutoTrackThresholdLine[0], &s.autoTrackThreshold[0]);
        QCOMPARE(&AutoTrackPreviewLine[0], &s.autoTrackPreview[0]);
        QCOMPARE(&ReceivedThresholdLine[0], &s.receivedThreshold[0]);
        QCOMPARE(sizeof VideoSignal, std::size_t(512));
        QCOMPARE(sizeof MeasurementFrame, std::size_t(36));
    }

    // The panel's context is its session and window; the shows the old
    // functions reach are the context's, and a show reaches only the table
    // it was installed in.
    void panelContextHoldsSessionWindowAndShows() {
        PanelContext& c = ThePanelContext();
        QCOMPARE(&c.session, &PanelSession());
        QCOMPARE(&c.window, &ThePanelWindow());
        QCOMPARE(&InstalledPageShows(), &c.shows);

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
