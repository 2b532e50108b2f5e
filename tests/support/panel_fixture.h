// Runs the real panel in the test process: a program directory with the
// form (and a settings file), the window found by name, texts read back.
#pragma once

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "app.h"
#include "connection.h"
#include "form.h"
#include "link.h"
#include "simprocess.h"
#include "ui.h"

namespace panel_fixture {

inline QByteArray crlf(const QByteArray& text) {
    QByteArray out = text;
    out.replace("\n", "\r\n");
    return out;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The running panel's root (its session, window, context and features).
inline PanelApp& app() {
    PanelApp* root = RunningPanelApp();
    if (!root) qFatal("no panel is running");
    return *root;
}

inline QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "MainPanel") return w;
    return nullptr;
}

inline QString text(int panel, int control) {
    char buf[4096] = "";
    ui::GetCtrlVal(panel, control, buf, sizeof buf);
    return QString::fromLatin1(buf);
}

inline int activePage() {
    int index = -1;
    ui::GetActiveTabPage(app().window.panels.main, form::MAINPANEL_TABmain, &index);
    return index;
}

// A program directory with the form and, optionally, a settings file.
struct ProgramDir {
    QTemporaryDir dir;
    explicit ProgramDir(const QByteArray& settings = {}) {
        QFile::copy(DURAX_FORM_FILE, path("DURAX-TB-RidadV40.uir"));
        if (!settings.isNull()) writeAll(path("TB-Ridad.ini"), settings);
    }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QString settings() const { return path("TB-Ridad.ini"); }
};

// Closes the window as the user does and lets the program end.
inline void closeAndShutDown() {
    QWidget* w = mainWindow();
    QVERIFY(w);
    w->close();
    QCOMPARE(RunApplication(), 0);  // the close handler asked to quit already
    QVERIFY(!mainWindow());
}

inline QByteArray tcpSettings(int port) {
    return crlf(QByteArray("[CONNECTION]\nCOMM TYPE = 1\nRS232 PORT = 3\nRS232 BAUDRATE = 2\n"
                           "IP ADDRESS = \"127.0.0.1\"\nPORT NUMBER = \"") +
                QByteArray::number(port) + "\"\n\n");
}


// The widget of a control anywhere in the main window (ids are unique).
inline QWidget* widgetOf(int control) {
    const char* name = nullptr;
    for (const form::ControlEntry& e : form::kControls)
        if (e.id == control) name = e.objectName;
    if (!name || !mainWindow()) return nullptr;
    return mainWindow()->findChild<QWidget*>(QString::fromLatin1(name));
}

// As the user picks an item of a drop-down: the selection changes, then the pick commits.
inline void pick(int panel, int control, int value) {
    auto* combo = qobject_cast<QComboBox*>(widgetOf(control));
    QVERIFY(combo);
    int index = -1;
    QCOMPARE(ui::GetIndexFromValue(panel, control, &index, value), int(ui::kOk));
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// As the user clicks: mouse press, then the commit on release.
inline void clickOn(int control) {
    QWidget* w = widgetOf(control);
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton);
}
// RS-232 through COM 5, mapped to the simulator's pty.
inline QByteArray ptySettings(const QString& pty, int baudIndex = 4) {
    return crlf("[CONNECTION]\nCOMM TYPE = 0\nRS232 PORT = 5\nRS232 BAUDRATE = " + QByteArray::number(baudIndex) +
                "\n\n[COM PORTS]\nCOM5 = \"" + pty.toLocal8Bit() + "\"\n\n");
}

inline QByteArray settingsFor(const QString& transport, SimProcess& sim) {
    return transport == "tcp" ? tcpSettings(sim.tcpPort()) : ptySettings(sim.ptyPath());
}

inline int attribute(int panel, int control, int attr) {
    int v = -1;
    ui::GetCtrlAttribute(panel, control, attr, &v);
    return v;
}

inline int intValue(int panel, int control) {
    int v = -1;
    ui::GetCtrlVal(panel, control, &v);
    return v;
}

inline double realValue(int panel, int control) {
    double v = -1;
    ui::GetCtrlVal(panel, control, &v);
    return v;
}

// Runs `action` once, from the event loop, as soon as `condition` holds.
inline void whenTrue(std::function<bool()> condition, std::function<void()> action) {
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, condition, action] {
        if (!condition()) return;
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

// The files and folders of a directory, to tell that nothing was left behind.
inline QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The requests the sensor got from index `from` on, closed by an echo sent as
// a marker, so that "nothing was sent" can be told from "not read yet".
inline QList<QByteArray> requestsSince(SimProcess& sim, qsizetype from) {
    EchoCheck(app().session);
    QDeadlineTimer deadline(5000);
    QList<QByteArray> all = sim.requests();
    while (!(all.size() > from && all.last() == "REQ 5 0 0") && !deadline.hasExpired()) {
        sim.process().waitForReadyRead(50);
        all = sim.requests();
    }
    all = all.mid(from);
    if (!all.isEmpty() && all.last() == "REQ 5 0 0") all.removeLast();
    else all << "<marker missing>";
    return all;
}

// What a test class starts its window with: a simulator of its own and a
// program directory that selects it. Derive from it next to QObject.
class PanelSession {
protected:
    std::unique_ptr<SimProcess> m_sim;
    std::unique_ptr<ProgramDir> m_dir;

    // The window connected to a simulator over TCP, identified.
    bool startWithSensor(const QStringList& simArgs = {}) {
        m_sim = std::make_unique<SimProcess>();
        if (!m_sim->start(simArgs)) {
            qWarning() << m_sim->error();
            return false;
        }
        m_dir = std::make_unique<ProgramDir>(tcpSettings(m_sim->tcpPort()));
        if (StartApplication(qPrintable(m_dir->dir.path())) != 0) return false;
        if (app().session.link.settings.TcpConnected == 1 && activePage() == 0) return true;
        qWarning() << "not identified:" << text(app().window.panels.main, form::MAINPANEL_TEXTstatus);
        return false;
    }

    // The window without a sensor behind its link.
    bool startWithoutSensor() {
        m_dir = std::make_unique<ProgramDir>(crlf("[COM PORTS]\nCOM1 = \"/nonexistent/tty\"\n\n"));
        return StartApplication(qPrintable(m_dir->dir.path())) == 0;
    }
};

}  // namespace panel_fixture
