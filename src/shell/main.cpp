#include "shell/MainForm.h"
#include "ui/PlatformChoice.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before the application object: it picks the windowing platform when it is created.
    ChoosePlatform(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("XQZ"));
    QApplication::setApplicationName(QStringLiteral("xqz-config"));
    QApplication app(argc, argv);

    TMainForm mainForm;
    mainForm.show();
    return QApplication::exec();
}
