// The main window is the program's composition root: it makes the parts, registers and connects
// them, and keeps no part's own work. The start's housekeeping (the application folder's notices,
// the files left by writes cut short, the runtime files) lives with the start, so the window's
// source stays short enough to read whole.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>

namespace {

constexpr int MainWindowLineLimit = 800;

TEST(CompositionRoot, TheMainWindowLeavesTheStartsHousekeepingToTheStart)
{
    QFile source(QStringLiteral(XQZ_SOURCE_DIR "/src/shell/MainForm.cpp"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Text)) << source.fileName().toStdString();
    const QString text = QString::fromUtf8(source.readAll());
    const int lines = static_cast<int>(text.count(QLatin1Char('\n')));
    EXPECT_LT(lines, MainWindowLineLimit);
    for (const char *call :
         {"RemoveStaleWriteTemps(", "new TSettingsNotices(", "ExtractHelpFile(", "InitAppFolder("})
        EXPECT_FALSE(text.contains(QString::fromLatin1(call))) << call;
}

} // namespace
