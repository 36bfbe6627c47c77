// Test entry point: every suite runs with a QApplication on the offscreen platform, so widgets,
// timers and queued signals behave as in the program.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setOrganizationName(QStringLiteral("XQZ"));
    QCoreApplication::setApplicationName(QStringLiteral("xqz-config-tests"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
