#include "core/Log.h"
#include "core/Unpack.h"
#include "core/Version.h"
#include "shell/ProgramStart.h"
#include "shell/SingleInstance.h"
#include "ui/PlatformChoice.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // Answered before anything else is touched (display, settings, logs, the other instance,
    // devices): the updater runs a new build this way to see that it starts and what it is.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("xqz-config %s\n", GetOwnFileVersion().toUtf8().constData());
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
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
