// durax-tb-ridad: operator and service panel for one DURAX-TB light-band sensor.
#include <QApplication>

#include "app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The form, the logos and the settings file live beside the program.
    const QByteArray directory = QCoreApplication::applicationDirPath().toLocal8Bit();
    if (StartApplication(directory.constData()) != 0) return -1;
    return RunApplication();
}
