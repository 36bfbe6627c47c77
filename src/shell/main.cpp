#include "core/Log.h"
#include "core/Unpack.h"
#include "shell/ProgramStart.h"
#include "shell/SingleInstance.h"
#include "ui/PlatformChoice.h"

#include <QApplication>

int main(int argc, char **argv)
{
    // Before the application object: it picks the windowing platform when it is created.
    ChoosePlatform(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("XQZ"));
    QApplication::setApplicationName(QStringLiteral("xqz-config"));
    QApplication app(argc, argv);
    InitCoreResources();

    // One program per user: a second start brings the first one forward and ends.
    TSingleInstance instance;
    if (!instance.Claim()) {
        instance.ActivatePrimary();
        return 0;
    }

    int exitCode = 0;
    {
        const std::unique_ptr<TMainForm> mainForm = StartMainWindow({}, &instance);
        exitCode = QApplication::exec();
    }
    CloseLogFiles();
    return exitCode;
}
