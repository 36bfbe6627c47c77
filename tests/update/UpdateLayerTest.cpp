// The update path stands below the shell, which creates and connects it: nothing under src/update
// includes the shell's headers and its library does not link the shell's.
#include "support/LayerIncludes.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> UpperFolders = {"shell"};

TEST(UpdateLayer, IncludesNothingFromTheShell)
{
    const std::filesystem::path root = std::filesystem::path(XQZ_SOURCE_DIR) / "src" / "update";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    const LayerIncludes::TScan scan = LayerIncludes::Scan(root, UpperFolders);
    for (const char *file : {"UpdateModule.cpp", "auAutoUpgrader.cpp", "UpdateAddress.h.in"})
        EXPECT_NE(std::find(scan.Files.begin(), scan.Files.end(), file), scan.Files.end())
            << file << " was not among the files read";
    for (const std::string &offender : scan.Offenders)
        ADD_FAILURE() << offender;
}

TEST(UpdateLayer, LinksNotTheShell)
{
    // The libraries xqz_update and xqz_telemetry link, as the build describes them (the device
    // layer's own test covers what lies below).
    const QStringList linked = QString::fromUtf8(XQZ_UPDATE_LAYER_LINKS).split(QLatin1Char('|'));
    EXPECT_TRUE(linked.contains(QStringLiteral("xqz_telemetry"))) << XQZ_UPDATE_LAYER_LINKS;
    EXPECT_FALSE(linked.contains(QStringLiteral("xqz_shell"))) << XQZ_UPDATE_LAYER_LINKS;
}

} // namespace
