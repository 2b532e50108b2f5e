// durax-tb-ridad: operator and service panel for one DURAX-TB light-band sensor.
#include <QApplication>
#include <QFile>

#include "app.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The form, the logos and the settings file live beside the program; the
    // folder goes on as the file system's bytes, whatever its name.
    const QByteArray directory = QFile::encodeName(QCoreApplication::applicationDirPath());
    if (StartApplication(directory.constData()) != 0) return -1;
    return RunApplication();
}
