// The device layer stands below the device modules, the telemetry side and the shell: nothing
// under src/device includes their headers and its library links none of theirs. The simulated
// devices in particular are the program's peers and must not borrow its records.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> UpperFolders = {"wheelbase", "accessories", "shell", "telemetry"};
const std::vector<std::string> UpperLibraries = {"xqz_wheelbase", "xqz_accessories", "xqz_shell",
                                                 "xqz_telemetry"};

// The included path when the line is an #include of a header of a layer above; empty otherwise.
std::string UpperInclude(const std::string &line)
{
    static const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    std::smatch match;
    if (!std::regex_search(line, match, include))
        return {};
    const std::filesystem::path path(match[1].str());
    for (const std::filesystem::path &part : path.parent_path()) {
        for (const std::string &folder : UpperFolders) {
            if (part == folder)
                return match[1].str();
        }
    }
    return {};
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
    std::vector<std::string> offenders;
    int files = 0;
    bool sawSimulatedDevices = false;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".in"))
            continue;
        ++files;
        sawSimulatedDevices = sawSimulatedDevices || entry.path().filename() == "SimWheelBase.h";
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            if (!UpperInclude(line).empty())
                offenders.push_back(std::filesystem::relative(entry.path(), root).string() + ":" +
                                    std::to_string(number) + ": " + line);
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(sawSimulatedDevices) << "the simulated devices were not among the files read";
    for (const std::string &offender : offenders)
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
