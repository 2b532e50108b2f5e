// durax-tb-ridad: operator and service panel for one DURAX-TB light-band sensor.
#include <QApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "app.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

// A logout, `kill` or Ctrl+C closes the window as the user would, so the
// settings are written and the link is closed in order. The handlers come
// first of all: a signal during a slow start (a sensor that does not answer)
// waits in the pipe until the event loop, or a wait of the start, reads it.
void catchTerminationSignals() {
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

void closeOnTerminationSignals() {
    if (g_signalPipe[0] < 0) return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        CloseMainWindow();
    });
}

}  // namespace

int main(int argc, char** argv) {
    catchTerminationSignals();
    QApplication application(argc, argv);
    closeOnTerminationSignals();
    // The form, the logos and the settings file live beside the program; the
    // folder goes on as the file system's bytes, whatever its name.
    const QByteArray directory = QFile::encodeName(QCoreApplication::applicationDirPath());
    if (StartApplication(directory.constData()) != 0) return -1;
    return RunApplication();
}
