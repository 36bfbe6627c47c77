// Test entry point: every suite runs with a QApplication on the offscreen platform, so widgets,
// timers and queued signals behave as in the program.
#include "core/Log.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("XQZ"));
    QCoreApplication::setApplicationName(QStringLiteral("xqz-config-tests"));
    QApplication app(argc, argv);
    // Many tests run in one process: a line of one test must not turn up in the log the next one
    // opens. Tests of the lines held before the logs open ask for them (HoldEarlyLogLines).
    DropEarlyLogLines();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
