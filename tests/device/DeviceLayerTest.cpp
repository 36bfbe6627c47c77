// The device layer stands below the device modules, the telemetry side, the update path and the
// shell: nothing under src/device includes their headers and its library links none of theirs. The simulated
// devices in particular are the program's peers and must not borrow its records.
#include "support/LayerIncludes.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> UpperFolders = {"wheelbase", "accessories", "shell", "telemetry", "update"};
const std::vector<std::string> UpperLibraries = {"xqz_wheelbase", "xqz_accessories", "xqz_shell",
                                                 "xqz_telemetry", "xqz_update"};

// The included path when the line is an #include of a header of a layer above; empty otherwise.
std::string UpperInclude(const std::string &line)
{
    return LayerIncludes::UpperInclude(line, UpperFolders);
}

TEST(DeviceLayer, TellsAnIncludeOfALayerAboveFromOneOfItsOwn)
{
    struct TCase
    {
        const char *Line;
        bool Upper;
    };
    const TCase cases[] = {
        {R"(#include "wheelbase/WheelBaseRecords.h")", true},
        {R"(#include "accessories/PinRecords.h")", true},
        {R"(  #  include <shell/MainForm.h>)", true},
        {R"(#include "../telemetry/Telemetry.h")", true},
        {R"(#include "update/auCustomHTTP.h")", true},
        {R"(#include "device/sim/SimWheelBase.h")", false},
        {R"(#include "device/sim/SimAccessoryRecords.h")", false},
        {R"(#include "core/WireCodec.h")", false},
        {R"(#include <QString>)", false},
        {R"(// #include "wheelbase/WheelBaseRecords.h")", false},
        {R"(#include "wheelbase.h")", false},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(!UpperInclude(c.Line).empty(), c.Upper) << c.Line;
}

TEST(DeviceLayer, IncludesNothingFromTheLayersAbove)
{
    const std::filesystem::path root = std::filesystem::path(XQZ_SOURCE_DIR) / "src" / "device";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    const LayerIncludes::TScan scan = LayerIncludes::Scan(root, UpperFolders);
    EXPECT_GT(scan.Files.size(), 20U);
    EXPECT_NE(std::find(scan.Files.begin(), scan.Files.end(), "sim/SimWheelBase.h"), scan.Files.end())
        << "the simulated devices were not among the files read";
    for (const std::string &offender : scan.Offenders)
        ADD_FAILURE() << offender;
}

TEST(DeviceLayer, LinksNoLibraryOfTheLayersAbove)
{
    // The libraries xqz_device, xqz_ui and xqz_core link, as the build describes them.
    const QStringList linked = QString::fromUtf8(XQZ_DEVICE_LAYER_LINKS).split(QLatin1Char('|'));
    EXPECT_TRUE(linked.contains(QStringLiteral("xqz_ui"))) << XQZ_DEVICE_LAYER_LINKS;
    for (const std::string &library : UpperLibraries)
        EXPECT_FALSE(linked.contains(QString::fromStdString(library))) << library;
}

} // namespace
