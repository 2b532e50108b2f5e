#include <QCoreApplication>

#include "cli.h"

int main(int argc, char** argv) {
    // The link's sockets and waits run in the event loop of a core application.
    QCoreApplication app(argc, argv);
    return RunCli(argc, argv);
}
