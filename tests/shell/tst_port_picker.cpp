// The DEVICE drop-down of the ConnectPage: devices by their stable by-id
// names, a pick maps the COM number in [COM PORTS] and back, and the list
// follows devices plugged in and out. A pty linked under a by-id-like name
// stands in for a USB adapter.
#include <QtTest>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <pty.h>
#include <unistd.h>

#include "link.h"
#include "panel_fixture.h"
#include "popup.h"
#include "port_picker.h"

using namespace panel_fixture;

namespace {
// The running panel's sensor session, page handles and program texts.
[[maybe_unused]] SensorSession& sensor() { return panel_fixture::app().session; }
[[maybe_unused]] PanelHandles& pages() { return panel_fixture::app().window.panels; }
[[maybe_unused]] ApplicationTexts& texts() { return panel_fixture::app().window.texts; }
}  // namespace

namespace {

struct Pty {
    int master = -1;
    QString path;
    Pty() {
        int slave = -1;
        char name[256];
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = QString::fromLocal8Bit(name);
        if (slave >= 0) ::close(slave);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
};

QComboBox* picker() { return qobject_cast<QComboBox*>(widgetOf(form::CONNECTPAGE_DROPportDevice)); }

QStringList items() {
    QStringList out;
    for (int i = 0; i < picker()->count(); ++i) out << picker()->itemText(i);
    return out;
}

}  // namespace

class TstPortPicker : public QObject, panel_fixture::PanelSession {
    Q_OBJECT
    ui::testing::ScriptedPopups m_noDialogs;
    QTemporaryDir m_byId;
    Pty m_adapter, m_second;
    QString m_link, m_secondLink;

private slots:
    void initTestCase() {
        QVERIFY(!m_adapter.path.isEmpty() && !m_second.path.isEmpty());
        qputenv("DURAX_SERIAL_BY_ID", QFile::encodeName(m_byId.path()));
        m_link = m_byId.filePath("usb-FTDI_FT232R_USB_UART_A12345-if00-port0");
        m_secondLink = m_byId.filePath("usb-Prolific_PL2303-if00-port0");
        QVERIFY(QFile::link(m_adapter.path, m_link));
    }
    void cleanup() {
        if (mainWindow()) closeAndShutDown();
    }

    // Picking the adapter maps COM 1 to its by-id name: the page shows it, the
    // port opens, the settings file keeps it and the next start selects it.
    void pickMapsTheComNumberAndBack() {
        QVERIFY(startWithoutSensor());  // COM 1 is mapped to a device that is not there
        QCOMPARE(picker()->currentText(), QString("/nonexistent/tty  (absent)"));
        const QString adapter = m_link + "  (" + m_adapter.path + ")";
        QVERIFY2(items().contains(adapter), qPrintable(items().join(" | ")));

        pick(pages().connect, form::CONNECTPAGE_DROPportDevice, int(items().indexOf(adapter)));
        QCOMPARE(text(pages().connect, form::CONNECTPAGE_TEXTcomDevice), m_link);
        QCOMPARE(picker()->currentText(), adapter);
        QVERIFY(!items().contains("/nonexistent/tty  (absent)"));
        clickOn(form::CONNECTPAGE_CBTNTryToConnect);
        QVERIFY(text(pages().connect, form::CONNECTPAGE_TEXTconnectionLog).contains("RS232 open-com-port: successful!"));

        const QString settings = m_dir->settings();
        closeAndShutDown();
        QVERIFY(readAll(settings).contains(QByteArray("[COM PORTS]\r\nCOM1 = \"") + QFile::encodeName(m_link) + "\"\r\n"));
        QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
        QCOMPARE(picker()->currentText(), adapter);
    }

    // Plugged in, it appears; pulled out, it goes; the mapped one pulled out
    // stays in the list as absent.
    void followsDevicesPluggedInAndOut() {
        m_dir = std::make_unique<ProgramDir>(crlf(QByteArray("[COM PORTS]\nCOM1 = \"") + QFile::encodeName(m_link) + "\"\n\n"));
        QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
        QCOMPARE(activePage(), 4);
        const QString second = m_secondLink + "  (" + m_second.path + ")";
        QVERIFY(QFile::link(m_second.path, m_secondLink));
        QTRY_VERIFY_WITH_TIMEOUT(items().contains(second), 3000);
        QVERIFY(QFile::remove(m_secondLink));
        QTRY_VERIFY_WITH_TIMEOUT(!items().contains(second), 3000);

        QVERIFY(QFile::remove(m_link));
        QTRY_COMPARE_WITH_TIMEOUT(picker()->currentText(), m_link + "  (absent)", 3000);
        QVERIFY(QFile::link(m_adapter.path, m_link));
        QTRY_COMPARE_WITH_TIMEOUT(picker()->currentText(), m_link + "  (" + m_adapter.path + ")", 3000);
    }

    // Over TCP the serial controls step back, the picker with them.
    void hiddenForTcp() {
        m_dir = std::make_unique<ProgramDir>(tcpSettings(1));
        QCOMPARE(StartApplication(qPrintable(m_dir->dir.path())), 0);
        QVERIFY(picker()->isHidden());
    }
};

QTEST_MAIN(TstPortPicker)
#include "tst_port_picker.moc"
