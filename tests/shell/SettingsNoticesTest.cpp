// What the start tells about the application folder it chose: where the settings live when they
// were copied out of a program folder that cannot be written, why they are missing when the copy
// failed, and nothing when nothing moved.
#include "shell/SettingsNotices.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "support/VirtualClockHost.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <utility>
#include <vector>

namespace {

TEST(SettingsNoticesTest, TheStartSaysWhereTheSettingsWent)
{
    struct TCase
    {
        const char *Name;
        QStringList Copied;
        QString CopyError;
        std::vector<std::pair<TEventType, QString>> Status;
    };
    const TCase cases[] = {
        {"copied",
         {"profiles", "xqz-config.ini"},
         {},
         {{etInfo, "Settings now live in /home/u/.local/share/xqz/"}}},
        {"the copy failed",
         {"profiles"},
         "No space left on device",
         {{etWarning,
           "Settings and profiles could not be copied from /opt/xqz/ to /home/u/.local/share/xqz/ (No "
           "space left on device): the program starts without them"}}},
        {"nothing to copy", {}, {}, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        VirtualClockHost host;
        TBrixConfig settings;
        settings.SetPath(dir.filePath(QStringLiteral("xqz-config.ini")));
        TAppFolderChoice choice;
        choice.Folder = QStringLiteral("/home/u/.local/share/xqz/");
        choice.ExeFolder = QStringLiteral("/opt/xqz/");
        choice.ExeFolderWritable = false;
        choice.Copied = c.Copied;
        choice.CopyError = c.CopyError;
        TSettingsNotices notices(settings, choice);
        // Told once the start's own messages are out of the way.
        EXPECT_TRUE(host.StatusMessages().empty());
        QCoreApplication::processEvents();
        EXPECT_EQ(host.StatusMessages(), c.Status);
    }
}

} // namespace
