// The plugin manager against the system's real CPython: plugins written into a temporary plugins
// folder, found, chosen and run as the telemetry tick runs them.
#include "telemetry/PluginManager.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "core/WireCodec.h"
#include "device/DeviceManager.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "support/VirtualClockHost.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/ScriptFile.h"
#include "telemetry/SharedMemory.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/UdpPattern.h"
#include "telemetry/UdpRouter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Strings = std::vector<std::string>;

// The main window as the manager sees it: every call recorded in order.
class TFakeHost : public IPluginHost
{
public:
    void StartTelemetry() override { Calls.push_back("Start"); }
    void StopTelemetry() override { Calls.push_back("Stop"); }
    void SetTelemetryGameID(int GameID) override { Calls.push_back("GameID " + std::to_string(GameID)); }
    // The tests set SwitchOn to decide what a game choice must do first: with it on,
    // GameSelectorChange records "Stop" before "GameID n" and "Start"; with it off, only the last
    // two.
    bool TelemetrySwitchOn() const override { return SwitchOn; }
    // Clears the flag as well as recording the call, so a second Exec after a failed tick sees the
    // switch off unless the test turns it on again.
    void ClearTelemetrySwitch() override
    {
        Calls.push_back("ClearSwitch");
        SwitchOn = false;
    }
    // The optional hook runs inside the call, so a test can act while a script is still inside
    // utils.ShowMemTracker(); EngineIsNotRecreatedUnderARunningScript uses this to try
    // CreateEngine mid-script.
    void ShowMemTracker() override
    {
        Calls.push_back("MemTracker");
        if (OnMemTracker)
            OnMemTracker();
    }
    // A null Form stands for "no window": MainFormShowsTheWindowsPlainProperties expects
    // plugins.MainForm to be None in an engine created after Form is set to null.
    QObject *ScriptMainForm() override { return Form; }

    // Kept in call order, and tests compare the whole vector, so an extra, missing or reordered
    // host call fails the check.
    Strings Calls;
    bool SwitchOn = false;
    QObject *Form = nullptr;
    std::function<void()> OnMemTracker;
};

// A meta script describing a plugin, with Extra run after it.
QString Meta(const QString &Name, const QString &Type, const QString &Extra = {})
{
    // Extra is appended at module level after the class body, so it runs once PluginInfo exists
    // and can replace its attributes (e.g. "PluginInfo.Name = Bad()"). The two-string arg() fills
    // %1 and %2 in one pass, so a Name that itself contains "%2" is not filled again.
    return QStringLiteral("class PluginInfo:\n"
                          "    Name = '%1'\n"
                          "    PluginType = '%2'\n"
                          "    Author = 'Tester'\n"
                          "    Description = 'A plugin of the tests'\n"
                          "    Version = '1.0'\n")
               .arg(Name, Type) +
           Extra;
}

// A tick script of the usual kind: module state carried from tick to tick into the Report dict.
const QString SampleTick = QStringLiteral("tick += 1\n"
                                          "Report.Value = {'ReportID': 1, 'GameID': 2, 'RPM': 4000 + tick,\n"
                                          "                'MaxRPM': 8000, 'Gear': 3, 'SpeedKmh': 142.5,\n"
                                          "                'Fuel': 31.0, 'PitLimiterOn': True}\n");

// Each test gets its own temporary application folder, with a plugins subfolder, log files and
// settings file inside it. The manager is not built in SetUp: a test writes its plugin files first
// and then calls Create, because the scan reads the folder only when LoadPlugins runs.
class PluginManagerTest : public ::testing::Test
{
protected:
    // The order matters: the temporary folder must exist before it becomes the application folder,
    // and the log files are opened there, because AppLines reads logs/application.log from that
    // folder.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetAppFolder(FDir.path());
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("plugins")));
        ASSERT_TRUE(OpenLogFiles());
        // Settings go to a file in the temporary folder, so a LastPlayedGameID written by one test
        // is never read by the next.
        Settings.SetPath(FDir.path() + QStringLiteral("/test.ini"));
        // UDP patterns, TmReport and TmRawPacket are process-wide globals; they are reset here and
        // in TearDown so no value crosses from one test to another.
        ClearUdpPatterns();
        TmReport = {};
        TmRawPacket.clear();
        // The object name and title are read back through plugins.MainForm, and the title is also
        // checked after a refused write from a thread.
        Form.setObjectName(QStringLiteral("MainForm"));
        Form.setWindowTitle(QStringLiteral("XQZ Configuration"));
        Host.Form = &Form;
        // Every line the engine prints ends up in Printed, in order; tests look at the last line
        // or search for a traceback's final line.
        Output.SetSink([this](const std::string &Line) { Printed.push_back(Line); });
        // Index 0 is the placeholder, so the n-th listed plugin sits at selector index n, which is
        // the key GameSelectorChange and Plugins() use.
        Selector.addItem(QStringLiteral("Select Plugin"));
    }

    // The manager is released before the globals are reset and before the log files close, so
    // nothing it does while being destroyed runs against closed logs or against state already
    // reset.
    void TearDown() override
    {
        Manager.reset();
        ClearUdpPatterns();
        TmReport = {};
        TmRawPacket.clear();
        CloseLogFiles();
    }

    // A failed ASSERT here returns from Create only; the calling test goes on with whatever
    // manager was built. A disabled manager is not expected to be initialized, so only the enabled
    // case is checked.
    void Create(bool Enabled = true)
    {
        Manager = std::make_unique<TPluginManager>(nullptr, Settings, Host, Enabled, &Output);
        if (Enabled) {
            ASSERT_TRUE(Manager->Initialized());
        }
    }

    // Truncate matters when a test rewrites a plugin before a reload: without it a shorter new
    // text would leave the end of the old one in the file.
    void WriteFile(const QString &Name, const QString &Text)
    {
        QFile file(FDir.path() + QStringLiteral("/plugins/") + Name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Text.toUtf8());
    }

    // The pair Name.xqp and Name.xqe (no main script when Main is null).
    void WritePlugin(const QString &Name, const QString &MetaText, const QString &Main = QString())
    {
        // The meta script is always written. A null Main, the default, writes no .xqe at all,
        // which differs from an empty-but-not-null string, which would write an empty main script.
        WriteFile(Name + QStringLiteral(".xqp"), MetaText);
        if (!Main.isNull())
            WriteFile(Name + QStringLiteral(".xqe"), Main);
    }

    // With an empty Name this gives the plugins folder with its trailing slash, which
    // RoguePluginTest substitutes for %1 in its expected lines.
    QString PluginPath(const QString &Name) const { return FDir.path() + QStringLiteral("/plugins/") + Name; }

    // Flushing first makes buffered log lines reach the file before it is read. SkipEmptyParts
    // drops the empty piece after the final newline, so line counts match logged lines.
    QStringList AppLines()
    {
        FlushLogs();
        QFile file(FDir.path() + QStringLiteral("/logs/application.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // A substring match, case-sensitive, over every line, so a short text such as "not loaded"
    // counts the matching lines of every plugin.
    int CountLines(const QString &Text) { return static_cast<int>(AppLines().filter(Text).size()); }

    // Includes the "Select Plugin" placeholder at index 0, so expected lists always begin with it.
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < Selector.count(); ++i)
            items << Selector.itemText(i);
        return items;
    }

    // For statements that must succeed; the engine's error text is streamed into the failure
    // message. Try is used where a failure is the expected outcome.
    void Run(const std::string &Source)
    {
        const TPyResult result = Manager->Engine()->ExecString(Source);
        ASSERT_TRUE(result.Ok) << result.Error;
    }
    TPyResult Try(const std::string &Source) { return Manager->Engine()->ExecString(Source); }
    bool HasGlobal(const char *Name) { return Manager->Engine()->MainModule().Attr(Name).IsValid(); }
    // A missing global and one with no variant form both come back as the empty TPyVariant, so a
    // comparison with TPyVariant{} does not tell those apart from None.
    TPyVariant Global(const char *Name)
    {
        return Manager->Engine()->MainModule().Attr(Name).ToVariant().value_or(TPyVariant{});
    }

    QTemporaryDir FDir;
    // Drives the time the statistics see (Advance) and records status-line messages, which several
    // tests expect to stay empty.
    VirtualClockHost Clock;
    TBrixConfig Settings;
    TFakeHost Host;
    QWidget Form;
    TPythonOutput Output;
    Strings Printed;
    QComboBox Selector;
    // Declared last, so it is destroyed before Host, Form, Output and Settings, which were all
    // passed to its constructor.
    std::unique_ptr<TPluginManager> Manager;
};

// --- A sample plugin from the folder to the report ----------------------------------------------

TEST_F(PluginManagerTest, SamplePluginIsFoundChosenAndItsTickFillsTheReport)
{
    // The meta script sets tick = 0 in the engine's main module, so the tick script's "tick += 1"
    // finds the name defined.
    WritePlugin(
        QStringLiteral("sample"),
        Meta(QStringLiteral("Sample Game"), QStringLiteral("telemetry"), QStringLiteral("tick = 0\n")),
        SampleTick);
    Create();
    Manager->LoadPlugins(Selector);
    // The list shows PluginInfo.Name, not the file name.
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Sample Game")}));
    EXPECT_EQ(CountLines(QStringLiteral("[INFO] [main]Loading plugin: ") +
                         PluginPath(QStringLiteral("sample.xqp"))),
              1);
    EXPECT_EQ(CountLines(QStringLiteral("[INFO] [main]Plugin: ") + PluginPath(QStringLiteral("sample.xqp")) +
                         QStringLiteral(" loaded")),
              1);
    // Plugins() is keyed by selector index, starting at 1 because index 0 is the placeholder.
    ASSERT_TRUE(Manager->Plugins().contains(1));
    const TPluginData &data = Manager->Plugins()[1];
    // FileName is the main script (.xqe), while the cache below is keyed by the meta script
    // (.xqp).
    EXPECT_EQ(data.FileName, PluginPath(QStringLiteral("sample.xqe")));
    EXPECT_EQ(data.Script, SampleTick);
    // The hash decodes back to the file name's UTF-8 bytes, so it is an encoding of the path and
    // not a digest.
    EXPECT_EQ(QByteArray::fromBase64(data.Hash.toLatin1()), data.FileName.toUtf8());
    // Cache keys are relative to the application folder, with a forward slash.
    const TPluginInfo &info = Manager->PluginCache()[QStringLiteral("plugins/sample.xqp")];
    EXPECT_EQ(info.Name, QStringLiteral("Sample Game"));
    EXPECT_EQ(info.Author, QStringLiteral("Tester"));
    EXPECT_EQ(info.Description, QStringLiteral("A plugin of the tests"));
    EXPECT_EQ(info.Version, QStringLiteral("1.0"));
    // Loading lists the game but does not choose it: there is no tick script until
    // GameSelectorChange.
    EXPECT_TRUE(Manager->TickScript().empty());
    // Cleared so that the next comparison holds only the calls made by the choice.
    Host.Calls.clear();

    // The user picks the game: it starts whatever the switch shows, and is remembered.
    Manager->GameSelectorChange(1);
    EXPECT_EQ(Host.Calls, (Strings{"GameID 1", "Start"}));
    EXPECT_EQ(Manager->CurrentGameID(), 1);
    // The selector index, 1, is stored as the last played game.
    EXPECT_EQ(Settings.ReadInteger(QStringLiteral("Telemetry"), QStringLiteral("LastPlayedGameID"), 0), 1);
    EXPECT_EQ(Manager->TickScript(), SampleTick.toStdString());

    // Two ticks: module state persists between them.
    ASSERT_TRUE(Manager->Exec().Ok);
    ASSERT_TRUE(Manager->Exec().Ok);
    // Counter counts successful ticks since the choice.
    EXPECT_EQ(Manager->Stats().Counter(), 2);
    // EncodeWire's output is compared byte for byte, so any change in field order, width or
    // padding fails here. Fields the dict leaves out are zero.
    const std::vector<std::uint8_t> expected = {
        0x01, 0x02, 0x00, 0x00, // ReportID, GameID, gap
        0x00, 0x00, 0x00, 0x00, // FinalFFB
        0x00, 0x00, 0xF8, 0x41, // Fuel 31
        0x00, 0x00, 0x00, 0x00, // MaxFuel
        0x03, 0x00, 0x00, 0x00, // Gear 3, gap
        0x00, 0x00, 0x00, 0x00, // Clutch
        0x00, 0x20, 0x7A, 0x45, // RPM 4002
        0x00, 0x00, 0xFA, 0x45, // MaxRPM 8000
        0x00, 0x80, 0x0E, 0x43, // SpeedKmh 142.5
        0x00, 0x00, 0x00, 0x00, // TC
        0x00, 0x00, 0x00, 0x00, // abs
        0x00, 0x00, 0x00, 0x00, // BrakeBias
        0x01, 0x00, 0x00, 0x00, // PitLimiterOn (True), IsInPitLane, gap
    };
    EXPECT_EQ(EncodeWire(TmReport), expected);
}

TEST_F(PluginManagerTest, AFolderOfTelemetryGenericAndIncompletePlugins)
{
    // Listed by name ignoring case, whatever order the file system gives.
    WritePlugin(QStringLiteral("b"), Meta(QStringLiteral("Tool B"), QStringLiteral("generic")),
                QStringLiteral("generic_runs = globals().get('generic_runs', 0) + 1\nprint('b ran')\n"));
    // C has no main script, so its meta script runs but it is logged as not loaded.
    WritePlugin(QStringLiteral("C"), Meta(QStringLiteral("Game C"), QStringLiteral("telemetry")));
    WritePlugin(QStringLiteral("a"), Meta(QStringLiteral("Game A"), QStringLiteral("telemetry")),
                QStringLiteral("pass\n"));
    WritePlugin(QStringLiteral("D"), Meta(QStringLiteral("Game D"), QStringLiteral("telemetry")),
                QStringLiteral("pass\n"));
    // Neither a meta script nor a plain file: not scanned.
    WriteFile(QStringLiteral("notes.txt"), QStringLiteral("raise SystemExit"));
    // A directory whose name ends in .xqp and a subfolder holding a full copy of plugin a: neither
    // shows up in the file list below, so only plain files directly in the folder are returned.
    ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("plugins/folder.xqp")));
    ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("plugins/sub")));
    QFile::copy(PluginPath(QStringLiteral("a.xqp")), PluginPath(QStringLiteral("sub/e.xqp")));
    QFile::copy(PluginPath(QStringLiteral("a.xqe")), PluginPath(QStringLiteral("sub/e.xqe")));
    Create();

    QStringList files;
    // Returns true and fills the list sorted without regard to case: a, b, C, D.
    ASSERT_TRUE(Manager->FindPluginFiles(PluginsFolder(), &files));
    EXPECT_EQ(files, (QStringList{PluginPath(QStringLiteral("a.xqp")), PluginPath(QStringLiteral("b.xqp")),
                                  PluginPath(QStringLiteral("C.xqp")), PluginPath(QStringLiteral("D.xqp"))}));
    // With no list to fill, the call reports false.
    EXPECT_FALSE(Manager->FindPluginFiles(PluginsFolder(), nullptr));

    Manager->LoadPlugins(Selector);
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game A"),
                                    QStringLiteral("Game D")}));
    // Only the telemetry plugins with a main script get keys: A as 1 and D as 2. Generic b and
    // incomplete C get none.
    EXPECT_EQ(Manager->Plugins().keys(), (QList<int>{1, 2}));
    // The generic plugin's main script ran once, printing to the output.
    EXPECT_EQ(Global("generic_runs"), TPyVariant{std::int64_t{1}});
    EXPECT_EQ(Printed, (Strings{"b ran"}));
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] [main]Plugin: ") + PluginPath(QStringLiteral("C.xqp")) +
                         QStringLiteral(" not loaded")),
              1);
    // The store's local list knows every plugin whose meta script ran.
    EXPECT_EQ(Manager->PluginCache().keys(),
              (QStringList{QStringLiteral("plugins/C.xqp"), QStringLiteral("plugins/D.xqp"),
                           QStringLiteral("plugins/a.xqp"), QStringLiteral("plugins/b.xqp")}));
    // Nothing is chosen during a scan, whatever plugins ran.
    EXPECT_TRUE(Manager->TickScript().empty());
}

// --- Plugins that are not loaded ----------------------------------------------------------------

struct TPluginCase
{
    // Also used as the test name through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so it
    // may hold only letters, digits and underscores.
    const char *Name;
    QString MetaText;
    bool WithMain;
    bool Loaded; // "Plugin: ... loaded"
    bool Listed; // in the selector
    bool Cached; // in the store's local list
};

// Without this, gtest would print the parameter's raw bytes in failure messages; it prints the
// case name instead.
void PrintTo(const TPluginCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class PluginCaseTest : public PluginManagerTest, public ::testing::WithParamInterface<TPluginCase>
{
};

// The same single plugin file pair p.xqp/p.xqe is written for every case; the case decides what
// the scan must log, list and cache.
TEST_P(PluginCaseTest, IsLoadedListedAndCachedAsItsFilesSay)
{
    const TPluginCase &c = GetParam();
    // The main script would leave a mark if it ran at the scan.
    WritePlugin(QStringLiteral("p"), c.MetaText,
                c.WithMain ? QStringLiteral("main_ran = True\n") : QString());
    Create();
    Manager->LoadPlugins(Selector);

    const QString file = PluginPath(QStringLiteral("p.xqp"));
    // "Loading plugin" is logged once for every case, including a meta script that does not even
    // parse.
    EXPECT_EQ(CountLines(QStringLiteral("[INFO] [main]Loading plugin: ") + file), 1);
    // Exactly one of "loaded" and "not loaded" is expected per plugin, never both and never
    // neither.
    EXPECT_EQ(CountLines(QStringLiteral("[INFO] [main]Plugin: ") + file + QStringLiteral(" loaded")),
              c.Loaded ? 1 : 0);
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] [main]Plugin: ") + file + QStringLiteral(" not loaded")),
              c.Loaded ? 0 : 1);
    // A listed plugin adds one item after the placeholder.
    EXPECT_EQ(Selector.count(), c.Listed ? 2 : 1);
    EXPECT_EQ(Manager->Plugins().size(), c.Listed ? 1 : 0);
    EXPECT_EQ(Manager->PluginCache().contains(QStringLiteral("plugins/p.xqp")), c.Cached);
    // Main scripts are not run at the scan: the telemetry cases never run theirs, and the generic
    // one is not run because its type is not the exact lower-case text.
    EXPECT_FALSE(HasGlobal("main_ran"));
}

// A plugin is cached once its meta script ran and PluginInfo yielded all five attributes as text;
// it is loaded only if, in addition, the name is not empty, the type is known and a main script
// exists. NoVersion shows all five attributes are needed. In NameWhoseTextRaises, reading the name
// as text raises, which counts as a failed meta script. InstanceWithNumbers loads with an empty
// Description, while EmptyName fails, so only the name must be non-empty.
INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginCaseTest,
    ::testing::Values(
        TPluginCase{"Telemetry", Meta(QStringLiteral("Game"), QStringLiteral("telemetry")), true, true, true,
                    true},
        TPluginCase{"NoMainScript", Meta(QStringLiteral("Game"), QStringLiteral("telemetry")), false, false,
                    false, true},
        TPluginCase{"MetaScriptRaises",
                    Meta(QStringLiteral("Game"), QStringLiteral("telemetry"), QStringLiteral("1 / 0\n")),
                    true, false, false, false},
        TPluginCase{"MetaScriptSyntaxError", QStringLiteral("class PluginInfo(:\n"), true, false, false,
                    false},
        TPluginCase{"NoPluginInfo", QStringLiteral("name = 'Game'\n"), true, false, false, false},
        TPluginCase{"NoVersion",
                    QStringLiteral("class PluginInfo:\n    Name = 'Game'\n    PluginType = 'telemetry'\n"
                                   "    Author = 'A'\n    Description = 'D'\n"),
                    true, false, false, false},
        TPluginCase{"NameWhoseTextRaises",
                    QStringLiteral("class Bad:\n    def __str__(self):\n        raise ValueError('no')\n") +
                        Meta(QStringLiteral("Game"), QStringLiteral("telemetry"),
                             QStringLiteral("PluginInfo.Name = Bad()\n")),
                    true, false, false, false},
        TPluginCase{"EmptyName", Meta(QString(), QStringLiteral("telemetry")), true, false, false, true},
        TPluginCase{"UnknownType", Meta(QStringLiteral("Game"), QStringLiteral("overlay")), true, false,
                    false, true},
        // Valid, because validity ignores case, but neither listed nor run.
        TPluginCase{"CapitalTelemetry", Meta(QStringLiteral("Game"), QStringLiteral("TELEMETRY")), true, true,
                    false, true},
        TPluginCase{"CapitalGeneric", Meta(QStringLiteral("Tool"), QStringLiteral("Generic")), true, true,
                    false, true},
        // Attributes of any kind are read as their text.
        TPluginCase{"InstanceWithNumbers",
                    QStringLiteral("class Info:\n    pass\nPluginInfo = Info()\nPluginInfo.Name = 7\n"
                                   "PluginInfo.PluginType = 'telemetry'\nPluginInfo.Author = None\n"
                                   "PluginInfo.Description = ''\nPluginInfo.Version = 1.5\n"),
                    true, true, true, true}),
    [](const ::testing::TestParamInfo<TPluginCase> &Info) { return std::string(Info.param.Name); });

// Both meta scripts run in the same main module (b_meta_ran shows this), so PluginInfo from a is
// still defined when b's script ends; b must still be rejected and left out of the cache.
TEST_F(PluginManagerTest, MetaScriptWithoutPluginInfoDoesNotPassForThePreviousOne)
{
    WritePlugin(QStringLiteral("a"), Meta(QStringLiteral("Game A"), QStringLiteral("telemetry")),
                QStringLiteral("pass"));
    WritePlugin(QStringLiteral("b"), QStringLiteral("b_meta_ran = True\n"), QStringLiteral("pass"));
    Create();
    Manager->LoadPlugins(Selector);
    EXPECT_TRUE(HasGlobal("b_meta_ran"));
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game A")}));
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] [main]Plugin: ") + PluginPath(QStringLiteral("b.xqp")) +
                         QStringLiteral(" not loaded")),
              1);
    EXPECT_EQ(Manager->PluginCache().keys(), (QStringList{QStringLiteral("plugins/a.xqp")}));
}

// 8 × 1024 × 1024 + 1 = 8388609 ASCII characters, one byte each in UTF-8, just over the size limit
// the error text names. Every character is '#', so the text would be a valid comment if read.
TEST_F(PluginManagerTest, AFileTooLargeForAScriptIsAPluginError)
{
    WritePlugin(QStringLiteral("big"), QString(8 * 1024 * 1024 + 1, QLatin1Char('#')),
                QStringLiteral("pass"));
    WritePlugin(QStringLiteral("fine"), Meta(QStringLiteral("Fine"), QStringLiteral("telemetry")),
                QStringLiteral("pass"));
    Create();
    Manager->LoadPlugins(Selector);
    EXPECT_EQ(CountLines(QStringLiteral("[ERROR] [main]Plugin error: The file \"") +
                         PluginPath(QStringLiteral("big.xqp")) +
                         QStringLiteral("\" is too large for a script (8388609 bytes)")),
              1);
    // No "not loaded" line for any plugin: a file too large to read gets the ERROR "Plugin error"
    // line instead of the failed-plugin line.
    EXPECT_EQ(CountLines(QStringLiteral("not loaded")), 0);
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Fine")}));
}

TEST_F(PluginManagerTest, AGenericPluginThatRaisesIsAnAddPluginError)
{
    WritePlugin(QStringLiteral("g"), Meta(QStringLiteral("Tool"), QStringLiteral("generic")),
                QStringLiteral("raise RuntimeError('no device')\n"));
    WritePlugin(QStringLiteral("h"), Meta(QStringLiteral("Game H"), QStringLiteral("telemetry")),
                QStringLiteral("pass"));
    Create();
    Manager->LoadPlugins(Selector);
    // A generic main script that raises logs its error as "Type: message" after "AddPlugin
    // error:".
    EXPECT_EQ(CountLines(QStringLiteral("[ERROR] [main]AddPlugin error: RuntimeError: no device")), 1);
    // The scan goes on with the next plugin.
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game H")}));
}

// The main script is matched to Win.xqp without regard to case, and FileName keeps the name's case
// as it is on disk.
TEST_F(PluginManagerTest, MainScriptFoundWhateverTheCaseOfItsName)
{
    WritePlugin(QStringLiteral("Win"), Meta(QStringLiteral("Game W"), QStringLiteral("telemetry")));
    WriteFile(QStringLiteral("WIN.XQE"), QStringLiteral("pass\n"));
    Create();
    Manager->LoadPlugins(Selector);
    ASSERT_EQ(Selector.count(), 2);
    EXPECT_EQ(Manager->Plugins()[1].FileName, PluginPath(QStringLiteral("WIN.XQE")));
}

// --- Scripts that hang or would end the program ------------------------------------------------

// Toasts shown through the registry while the fixture lives.
class TToastRecorder
{
public:
    // Points the process-wide DeviceManager at this registry and records every Notified message,
    // so a test can assert that no toast was shown.
    TToastRecorder()
    {
        DeviceManager = &FRegistry;
        QObject::connect(&FRegistry, &TDeviceManager::Notified,
                         [this](const QString &Msg, int, bool) { Toasts << Msg; });
    }
    // Resets the global so it never points at the destroyed registry. Copying is deleted because
    // the global and the connected lambda both refer to this object.
    ~TToastRecorder() { DeviceManager = nullptr; }
    TToastRecorder(const TToastRecorder &) = delete;
    TToastRecorder &operator=(const TToastRecorder &) = delete;

    QStringList Toasts;

private:
    TDeviceManager FRegistry;
};

// A case carries its own meta and main texts, the last log line expected about it and, if not
// empty, the error line it must have printed.
struct TRogueCase
{
    const char *Name;
    QString MetaText;
    QString MainText;
    // The last line logged about the plugin, after the level ("%1" stands for the plugins folder).
    const char *Line;
    // The error line the script printed to the output, or empty.
    const char *Printed;
};

// Prints the case name instead of its bytes in gtest messages.
void PrintTo(const TRogueCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class RoguePluginTest : public PluginManagerTest, public ::testing::WithParamInterface<TRogueCase>
{
protected:
    // The lines logged about a plugin file of the plugins folder, from the level on.
    QStringList LinesAbout(const QString &Name)
    {
        // Finds where "[LEVEL] [main]" starts, so the timestamp before it and the " [ThreadId:
        // ...]" after it are cut off. For example "... [WARN] [main]Plugin: /p/rogue.xqp not
        // loaded [ThreadId: 5]" becomes "[WARN] [main]Plugin: /p/rogue.xqp not loaded".
        static const QRegularExpression level(QStringLiteral("\\[[A-Z]+\\] \\[main\\]"));
        QStringList lines;
        for (const QString &line : AppLines().filter(PluginPath(Name))) {
            const qsizetype from = line.indexOf(level);
            lines << line.mid(from, line.lastIndexOf(QStringLiteral(" [ThreadId: ")) - from);
        }
        return lines;
    }
    // Nothing about the scan's plugins on the status line (a script that tries to end the program
    // is told there, without a file).
    void ExpectNoStatusAbout(const QString &File) const
    {
        // Each status message is searched for the file name, so a message that names no file
        // passes.
        for (const auto &[level, text] : Clock.StatusMessages())
            EXPECT_FALSE(text.contains(File)) << text.toStdString();
    }
};

// A plugin whose script hangs, would end the program or is incomplete: stopped, the other plugins
// load, and the log has the lines a failed plugin gets ("Loading plugin", then "not loaded", or the
// error of a generic script). Nothing else is said: no status line, no toast, no tool tip.
TEST_P(RoguePluginTest, IsStoppedAndLoggedAndTheOtherPluginsLoad)
{
    const TRogueCase &c = GetParam();
    // A well-behaved plugin alongside, to show the rogue one does not stop the scan.
    WritePlugin(QStringLiteral("good"), Meta(QStringLiteral("Good Game"), QStringLiteral("telemetry")),
                QStringLiteral("pass\n"));
    WritePlugin(QStringLiteral("rogue"), c.MetaText, c.MainText);
    Create();
    // Both limits are set to 300, matching the "300 ms" in the expected ScriptTimeout messages, so
    // looping cases end quickly.
    Manager->SetScriptLimits(300, 300);
    // Created after Create, so toasts shown while building the manager are not counted; only the
    // scans below are.
    TToastRecorder toasts;

    const QString loading =
        QStringLiteral("[main]Loading plugin: ") + PluginPath(QStringLiteral("rogue.xqp"));
    // %1 becomes the plugins folder with its trailing slash, giving the rogue plugin's full path.
    const QString last = QString::fromUtf8(c.Line).arg(PluginPath(QString()));
    // The log accumulates over both scans, so after scan n each expected line must appear exactly
    // n times: one more per scan.
    for (int scan = 1; scan <= 2; ++scan) {
        SCOPED_TRACE(scan);
        // The first scan at the start, the second by a reload.
        if (scan == 1)
            Manager->LoadPlugins(Selector);
        else
            Manager->ReloadPlugins(Selector);
        EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Good Game")}));
        const QStringList lines = LinesAbout(QStringLiteral("rogue.xqp"));
        EXPECT_EQ(lines.filter(loading).size(), scan);
        // Searched in every line, not only the lines about rogue.xqp, because the AddPlugin error
        // line of a generic script does not name the file.
        EXPECT_EQ(AppLines().filter(last).size(), scan) << lines.join('\n').toStdString();
    }
    // An empty Printed means the output is not checked for this case.
    if (*c.Printed != '\0') {
        EXPECT_NE(std::find(Printed.begin(), Printed.end(), std::string(c.Printed)), Printed.end());
    }
    // "rogue.x" matches both rogue.xqp and rogue.xqe.
    ExpectNoStatusAbout(QStringLiteral("rogue.x"));
    EXPECT_TRUE(Selector.toolTip().isEmpty());
    EXPECT_TRUE(toasts.Toasts.isEmpty());
    // The engine is as good as before.
    Run("after = 1");
}

// A busy loop that never returns; only the time limit ends it.
const QString Endless = QStringLiteral("while True:\n    pass\n");

// Cases that loop or sleep are stopped by the 300 ms limit, including a name whose __str__ loops
// when the manager reads it. os._exit and os.kill of the program's own process are refused with
// PermissionError, so the meta script fails and the program lives on. Only the generic case fails
// with an AddPlugin error, because its main script is what ran.
INSTANTIATE_TEST_SUITE_P(
    Plugins, RoguePluginTest,
    ::testing::Values(
        TRogueCase{"MetaScriptLoops", Meta(QStringLiteral("Rogue"), QStringLiteral("telemetry"), Endless),
                   QStringLiteral("pass\n"), "[WARN] [main]Plugin: %1rogue.xqp not loaded",
                   "ScriptTimeout: the script ran longer than 300 ms and was stopped"},
        TRogueCase{"MetaScriptSleeps",
                   Meta(QStringLiteral("Rogue"), QStringLiteral("telemetry"),
                        QStringLiteral("import time\ntime.sleep(3600)\n")),
                   QStringLiteral("pass\n"), "[WARN] [main]Plugin: %1rogue.xqp not loaded",
                   "ScriptTimeout: the script ran longer than 300 ms and was stopped"},
        TRogueCase{"NameThatLoopsWhenRead",
                   QStringLiteral(
                       "class Endless:\n    def __str__(self):\n        while True:\n            pass\n") +
                       Meta(QStringLiteral("Rogue"), QStringLiteral("telemetry"),
                            QStringLiteral("PluginInfo.Name = Endless()\n")),
                   QStringLiteral("pass\n"), "[WARN] [main]Plugin: %1rogue.xqp not loaded", ""},
        TRogueCase{"MetaScriptEndsTheProgram",
                   Meta(QStringLiteral("Rogue"), QStringLiteral("telemetry"),
                        QStringLiteral("import os\nos._exit(1)\n")),
                   QStringLiteral("pass\n"), "[WARN] [main]Plugin: %1rogue.xqp not loaded",
                   "PermissionError: os._exit() would end the program and is refused in plugins"},
        TRogueCase{"MetaScriptKillsTheProgram",
                   Meta(QStringLiteral("Rogue"), QStringLiteral("telemetry"),
                        QStringLiteral("import os, signal\nos.kill(os.getpid(), signal.SIGKILL)\n")),
                   QStringLiteral("pass\n"), "[WARN] [main]Plugin: %1rogue.xqp not loaded",
                   "PermissionError: os.kill() of the program itself would end the program and is refused "
                   "in plugins"},
        TRogueCase{"GenericMainScriptLoops", Meta(QStringLiteral("Rogue Tool"), QStringLiteral("generic")),
                   Endless,
                   "[ERROR] [main]AddPlugin error: ScriptTimeout: the script ran longer than 300 ms and was "
                   "stopped",
                   "ScriptTimeout: the script ran longer than 300 ms and was stopped"},
        TRogueCase{"NoMainScript", Meta(QStringLiteral("Rogue"), QStringLiteral("telemetry")), QString(),
                   "[WARN] [main]Plugin: %1rogue.xqp not loaded", ""}),
    [](const ::testing::TestParamInfo<TRogueCase> &Info) { return std::string(Info.param.Name); });

// Meta script a raises and meta script b gives an empty name: each plugin must get exactly its two
// lines, with no traceback or other line naming its file.
TEST_F(RoguePluginTest, EveryProblemOfAScanIsLoggedAsItsPluginsOwnLinesAndNothingMore)
{
    WritePlugin(QStringLiteral("a"), QStringLiteral("1 / 0\n"), QStringLiteral("pass\n"));
    WritePlugin(QStringLiteral("b"), Meta(QString(), QStringLiteral("telemetry")), QStringLiteral("pass\n"));
    Create();
    TToastRecorder toasts;
    Manager->LoadPlugins(Selector);
    for (const QString &name : {QStringLiteral("a.xqp"), QStringLiteral("b.xqp")})
        EXPECT_EQ(LinesAbout(name),
                  (QStringList{QStringLiteral("[INFO] [main]Loading plugin: ") + PluginPath(name),
                               QStringLiteral("[WARN] [main]Plugin: ") + PluginPath(name) +
                                   QStringLiteral(" not loaded")}));
    // Failed plugins put nothing on the status line.
    EXPECT_TRUE(Clock.StatusMessages().empty());
    EXPECT_TRUE(Selector.toolTip().isEmpty());
    EXPECT_TRUE(toasts.Toasts.isEmpty());
    // Fixed, they load.
    WritePlugin(QStringLiteral("a"), Meta(QStringLiteral("Game A"), QStringLiteral("telemetry")),
                QStringLiteral("pass\n"));
    WritePlugin(QStringLiteral("b"), Meta(QStringLiteral("Game B"), QStringLiteral("telemetry")),
                QStringLiteral("pass\n"));
    // The reload reads the rewritten files, so both plugins now load.
    Manager->ReloadPlugins(Selector);
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game A"),
                                    QStringLiteral("Game B")}));
    // The newest line about a.xqp is now "loaded", after the two lines of the first scan.
    EXPECT_EQ(LinesAbout(QStringLiteral("a.xqp")).last(), QStringLiteral("[INFO] [main]Plugin: ") +
                                                              PluginPath(QStringLiteral("a.xqp")) +
                                                              QStringLiteral(" loaded"));
    EXPECT_TRUE(Clock.StatusMessages().empty());
    EXPECT_TRUE(toasts.Toasts.isEmpty());
}

// A tick script that hangs, or raises, each time: its error and "Stopping telemetry engine." at the
// error level, the engine stopped and the switch cleared; nothing else.
TEST_F(RoguePluginTest, ATickScriptThatHangsOrRaisesStopsTelemetryWithTwoErrorLinesEachTime)
{
    // One plugin whose tick hangs and one whose tick raises; both follow the same path when they
    // fail.
    WritePlugin(QStringLiteral("hang"), Meta(QStringLiteral("Hanging"), QStringLiteral("telemetry")),
                Endless);
    WritePlugin(QStringLiteral("lose"), Meta(QStringLiteral("Losing"), QStringLiteral("telemetry")),
                QStringLiteral("raise ValueError('lost the game')\n"));
    Create();
    Manager->SetScriptLimits(300, 300);
    TToastRecorder toasts;
    Manager->LoadPlugins(Selector);
    // Keeps the text after "[main]" (6 characters) and before the thread suffix: "[ERROR]
    // [main]Stopping telemetry engine. [ThreadId: 3]" gives "Stopping telemetry engine.".
    const auto errors = [this] {
        QStringList texts;
        for (const QString &line : AppLines().filter(QStringLiteral("[ERROR] [main]"))) {
            const qsizetype from = line.indexOf(QStringLiteral("[main]")) + 6;
            texts << line.mid(from, line.lastIndexOf(QStringLiteral(" [ThreadId: ")) - from);
        }
        return texts;
    };
    const QString hung = QStringLiteral("ScriptTimeout: the script ran longer than 300 ms and was stopped");
    const QString stopping = QStringLiteral("Stopping telemetry engine.");

    // With the switch on, the choice records Stop, GameID and Start; those are cleared so only the
    // tick's calls are compared.
    Host.SwitchOn = true;
    Manager->GameSelectorChange(1);
    Host.Calls.clear();
    // The hanging tick is stopped by the time limit, and the result says so.
    const TPyResult run = Manager->Exec();
    EXPECT_EQ(run.Stopped, TPyStop::TimeLimit);
    // The engine is stopped and then the switch cleared, in that order.
    EXPECT_EQ(Host.Calls, (Strings{"Stop", "ClearSwitch"}));
    EXPECT_FALSE(Host.SwitchOn);
    // Exactly two error lines: the script's error and the stopping notice.
    EXPECT_EQ(errors(), (QStringList{hung, stopping}));

    // Turned on again, the same happens, and the same is logged again.
    Host.SwitchOn = true;
    // No new choice is needed: the tick script is kept after a failure, so it runs and hangs
    // again.
    EXPECT_FALSE(Manager->Exec().Ok);
    EXPECT_EQ(errors(), (QStringList{hung, stopping, hung, stopping}));

    // Another game, another error.
    Manager->GameSelectorChange(2);
    EXPECT_FALSE(Manager->Exec().Ok);
    EXPECT_EQ(errors(), (QStringList{hung, stopping, hung, stopping,
                                     QStringLiteral("ValueError: lost the game"), stopping}));
    EXPECT_TRUE(Clock.StatusMessages().empty());
    EXPECT_TRUE(toasts.Toasts.isEmpty());
}

// --- Script files ---------------------------------------------------------------------------------

TEST_F(PluginManagerTest, ScriptFilesAreReadAsPythonReadsThem)
{
    // Writes raw bytes so each file keeps the encoding the case needs.
    const auto write = [this](const QString &Name, const QByteArray &Bytes) {
        QFile file(PluginPath(Name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes);
    };
    // The template is encoded as UTF-8 and only then is NAME replaced by raw bytes, so the name's
    // bytes are in whatever encoding the head declares.
    const auto meta = [](const QByteArray &Head, const QByteArray &Name) {
        return Head +
               Meta(QStringLiteral("NAME"), QStringLiteral("telemetry")).toUtf8().replace("NAME", Name);
    };
    // The encoding a coding declaration names (on the first or second line), a UTF-8 byte-order
    // mark, and UTF-8 without either; a declaration Python refuses, and bytes the encoding lacks.
    write(QStringLiteral("a-latin1.xqp"), meta("# -*- coding: latin-1 -*-\n", "Caf\xe9"));
    // The coding declaration sits on the second line, after a shebang line.
    write(QStringLiteral("b-cp1252.xqp"),
          meta("#!/usr/bin/env python3\n# vim: set fileencoding=cp1252 :\n", "\x80 Euro"));
    // The literal is split so the \x escape stops after 9f; otherwise the following 'e', a hex
    // digit, would be read into the escape.
    write(QStringLiteral("c-bom.xqp"), meta("\xef\xbb\xbf", "Gr\xc3\xbc\xc3\x9f"
                                                            "e"));
    write(QStringLiteral("d-plain.xqp"), meta("", "Caf\xc3\xa9"));
    // A Latin-1 byte with no declaration is not valid UTF-8, so the file cannot be read.
    write(QStringLiteral("e-undeclared.xqp"), meta("", "Caf\xe9"));
    write(QStringLiteral("f-unknown.xqp"), meta("# coding: no-such-encoding\n", "Game F"));
    // A byte-order mark followed by a declaration of another encoding, which Python refuses to
    // read.
    write(QStringLiteral("g-bom-latin1.xqp"), meta("\xef\xbb\xbf# coding: latin-1\n", "Game G"));
    // A second mark is a character, which Python refuses where the text starts.
    write(QStringLiteral("h-two-marks.xqp"), meta("\xef\xbb\xbf\xef\xbb\xbf", "Game H"));
    // Every case gets a main script, so only reading the meta script decides whether it loads.
    for (const char *name : {"a-latin1", "b-cp1252", "c-bom", "d-plain", "e-undeclared", "f-unknown",
                             "g-bom-latin1", "h-two-marks"})
        write(QString::fromLatin1(name) + QStringLiteral(".xqe"), "pass\n");
    Create();
    Manager->LoadPlugins(Selector);
    // Files a to d load, and a and d both show "Café": one from Latin-1 bytes, one from UTF-8.
    EXPECT_EQ(Items(),
              (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Café"), QStringLiteral("€ Euro"),
                           QStringLiteral("Grüße"), QStringLiteral("Café")}));
    // The file with two marks decodes but fails as a script, so it gets the usual "not loaded"
    // warning.
    EXPECT_EQ(CountLines(QStringLiteral("[WARN] [main]Plugin: ") +
                         PluginPath(QStringLiteral("h-two-marks.xqp")) + QStringLiteral(" not loaded")),
              1);
    // A file that cannot be decoded logs an ERROR "Plugin error" instead, with the file path
    // quoted.
    for (const char *name : {"e-undeclared", "f-unknown", "g-bom-latin1"}) {
        const QString file = PluginPath(QString::fromLatin1(name) + QStringLiteral(".xqp"));
        EXPECT_EQ(CountLines(QStringLiteral("[ERROR] [main]Plugin error: Cannot read file \"") + file +
                             QStringLiteral("\" as Python source. ")),
                  1)
            << name;
    }

    // Only regular files are read, and a FIFO in a script's place does not hold the reader.
    ASSERT_EQ(::mkfifo(PluginPath(QStringLiteral("fifo.xqe")).toLocal8Bit().constData(), 0600), 0);
    // ReadScriptFile reports failure through this text.
    QString error;
    // The test would hang here if the reader opened the FIFO and waited for a writer; a FIFO is
    // refused as not a regular file instead.
    EXPECT_FALSE(ReadScriptFile(PluginPath(QStringLiteral("fifo.xqe")), *Manager->Engine(), error));
    EXPECT_EQ(error, QStringLiteral("Cannot open file \"") + PluginPath(QStringLiteral("fifo.xqe")) +
                         QStringLiteral("\". It is not a regular file"));
}

// --- Disabled plugins ---------------------------------------------------------------------------

TEST_F(PluginManagerTest, DisabledPluginsScanAndRunNothing)
{
    WritePlugin(QStringLiteral("g"), Meta(QStringLiteral("Tool"), QStringLiteral("generic")),
                QStringLiteral("print('ran')\n"));
    // Disabled: no engine is created, so Engine() is null and the manager is not initialized.
    Create(false);
    EXPECT_FALSE(Manager->Initialized());
    EXPECT_EQ(Manager->Engine(), nullptr);
    Manager->LoadPlugins(Selector);
    EXPECT_EQ(Selector.count(), 1);
    // A tick with plugins disabled reports success but runs and counts nothing.
    EXPECT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(Manager->Stats().Counter(), 0);

    // The Scripting page creates an engine all the same; plugins stay off.
    ASSERT_TRUE(Manager->CreateEngine(&Output));
    QStringList files;
    EXPECT_FALSE(Manager->FindPluginFiles(PluginsFolder(), &files));
    Manager->LoadPlugins(Selector);
    EXPECT_EQ(Selector.count(), 1);
    // The generic plugin's print never ran.
    EXPECT_TRUE(Printed.empty());
    EXPECT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(Manager->Stats().Counter(), 0);
}

// --- Choosing a game, reloading, restoring the last game -----------------------------------------

class GameChoiceTest : public PluginManagerTest
{
protected:
    // Three telemetry plugins: the meta script of a sets pattern 2 each time it runs; the meta
    // script of c sets pattern 5 and raises once fail_choice is defined.
    void SetUp() override
    {
        PluginManagerTest::SetUp();
        WritePlugin(QStringLiteral("a"),
                    Meta(QStringLiteral("Game A"), QStringLiteral("telemetry"),
                         QStringLiteral("import utils\nutils.SetPattern(2, '$0A')\nmeta_a = True\n")),
                    QStringLiteral("Report.Value = {'GameID': 1}\n"));
        WritePlugin(
            QStringLiteral("b"),
            Meta(QStringLiteral("Game B"), QStringLiteral("telemetry"), QStringLiteral("meta_b = True\n")),
            QStringLiteral("Report.Value = {'GameID': 2}\n"));
        // A meta script that fails once the test sets fail_choice.
        WritePlugin(QStringLiteral("c"),
                    Meta(QStringLiteral("Game C"), QStringLiteral("telemetry"),
                         QStringLiteral("import utils\nif globals().get('fail_choice'):\n"
                                        "    utils.SetPattern(5, '$05')\n    raise OSError('no game')\n")),
                    QStringLiteral("Report.Value = {'GameID': 3}\n"));
        // The scan ran a's meta script, which set pattern 2; the patterns are cleared and the
        // calls dropped, so each test starts from no patterns and no calls.
        Create();
        Manager->LoadPlugins(Selector);
        ASSERT_EQ(Selector.count(), 4);
        ClearUdpPatterns();
        Host.Calls.clear();
    }
};

TEST_F(GameChoiceTest, TheChosenGamesMetaScriptRunsAndThenEveryPatternIsEmptied)
{
    // A pattern from before the choice, to show the choice clears it.
    ASSERT_TRUE(SetUdpPattern(7, "$07"));
    Manager->GameSelectorChange(1);
    EXPECT_TRUE(HasGlobal("meta_a"));
    // The previous game's patterns are gone, and so is the one the chosen meta script set, which
    // was logged when it was set (at the scan and at the choice).
    for (int id = 0; id < 10; ++id)
        EXPECT_EQ(UdpPattern(id), QByteArray()) << id;
    // Two lines: one from the scan in SetUp and one from the choice. The line stays in the log
    // although the pattern it set is gone.
    EXPECT_EQ(
        CountLines(QStringLiteral("[INFO] [plugin]Packet with pattern $0A routed to shared memory block 2")),
        2);
    ASSERT_TRUE(Manager->Exec().Ok);
    // The chosen game's tick script fills the report.
    EXPECT_EQ(TmReport.GameID, 1);
}

// Through the UDP listener: a datagram that the pattern of the chosen game's meta script would
// have routed to slot 2 goes to slot 0, the default, after the choice. A plugin that sets its
// pattern from its main script, as the README shows, gets its datagrams.
TEST_F(GameChoiceTest, ADatagramForAPatternTheMetaScriptSetGoesToSlot0AfterTheChoice)
{
    // A serial number and the process id make each run's shared memory names unique, so a block
    // left by another run is never reused.
    static int serial = 0;
    const QString prefix = QStringLiteral("/xqztest%1_choice%2_").arg(::getpid()).arg(++serial);
    // Earlier mappings are dropped so the blocks below are created under the new prefix.
    SetSharedMemoryPrefix(prefix);
    UnmapSharedBlocks();
    // Runs on every exit, including a failed ASSERT, unlinking each named block and restoring the
    // default prefix.
    const auto cleanUp = qScopeGuard([&prefix] {
        for (int id = 0; id < UdpSlotCount; ++id)
            ::shm_unlink((prefix + QStringLiteral("$XQZUDP%1").arg(id)).toLocal8Bit().constData());
        UnmapSharedBlocks();
        SetSharedMemoryPrefix(QStringLiteral("/"));
    });
    for (int id = 0; id < UdpSlotCount; ++id)
        ASSERT_TRUE(TTelemetry<TTmBytes>::CreateSharedData(QStringLiteral("$XQZUDP"), id, 2048, true)) << id;
    TUdpRouter router;
    // Port 0 lets the system pick a free port, read back with LocalPort().
    ASSERT_TRUE(router.Listen(0));
    QUdpSocket sender;
    // Sends Datagram and waits until the listener has routed it.
    const auto send = [&](const QByteArray &Datagram) {
        const std::uint64_t handled = router.Handled();
        ASSERT_EQ(sender.writeDatagram(Datagram, QHostAddress::LocalHost, router.LocalPort()),
                  Datagram.size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return router.Handled() > handled; }, 10000));
    };

    // The choice runs Game A's meta script, which sets pattern 2, and then clears every pattern.
    Manager->GameSelectorChange(1);
    send(QByteArray("\x0A\x01", 2));
    EXPECT_EQ(UdpSlot(0)->Data[0], 0x0A);
    EXPECT_EQ(UdpSlot(0)->Data[1], 0x01);
    // Slot 2 never received the datagram, because the pattern that would have sent it there was
    // cleared.
    EXPECT_EQ(UdpSlot(2)->Data[0], 0x00) << "the meta script's pattern is gone";

    // The main script sets the pattern on its first tick only; patterns_set is defined False by
    // the meta script, which runs again at the choice.
    WritePlugin(
        QStringLiteral("r"),
        Meta(QStringLiteral("Racer"), QStringLiteral("telemetry"), QStringLiteral("patterns_set = False\n")),
        QStringLiteral("if not patterns_set:\n"
                       "    import utils\n"
                       "    utils.SetPattern(2, '$0A')\n"
                       "    patterns_set = True\n"
                       "Report.Value = {'GameID': 4}\n"));
    Manager->ReloadPlugins(Selector);
    // Racer lists fourth, after games a, b and c, because the list follows file names.
    ASSERT_EQ(Selector.itemText(4), QStringLiteral("Racer"));
    Manager->GameSelectorChange(4);
    ASSERT_TRUE(Manager->Exec().Ok);
    ASSERT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(UdpPattern(2), QByteArray("$0A"));
    // Four lines in all: Game A's meta script at the two scans and at the choice, and Racer's
    // first tick once.
    EXPECT_EQ(
        CountLines(QStringLiteral("[INFO] [plugin]Packet with pattern $0A routed to shared memory block 2")),
        4)
        << "set by Game A's meta script at the two scans and the choice, and once by Racer's two ticks";
    // A datagram matching the pattern now lands in slot 2, while slot 0 still holds the first
    // datagram.
    send(QByteArray("\x0A\x02", 2));
    EXPECT_EQ(UdpSlot(2)->Data[1], 0x02);
    EXPECT_EQ(UdpSlot(0)->Data[1], 0x01);
}

TEST_F(GameChoiceTest, ChoosingWithTheSwitchOnStopsFirstAndRestartsTheStatistics)
{
    Host.SwitchOn = true;
    Manager->GameSelectorChange(2);
    // With the switch on, the engine is stopped before the game changes and started again after
    // it.
    EXPECT_EQ(Host.Calls, (Strings{"Stop", "GameID 2", "Start"}));
    EXPECT_TRUE(Manager->Stats().Running());
    // Counted from the choice on: five ticks, a second later the sixth closes the window.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(Manager->Exec().Ok);
    Clock.Advance(1000);
    ASSERT_TRUE(Manager->Exec().Ok);
    // The statistics restart at the choice, so the count covers only the ticks after it.
    EXPECT_EQ(Manager->Stats().MsgRate(), 6);
    EXPECT_EQ(TmReport.GameID, 2);
}

TEST_F(GameChoiceTest, AFailedChoiceLeavesScriptPatternsAndSettingAlone)
{
    // A successful choice, so there is a tick script and a remembered game to protect.
    Manager->GameSelectorChange(1);
    // Set by the game's main script, say.
    ASSERT_TRUE(SetUdpPattern(2, "$0A"));
    Host.Calls.clear();
    Host.SwitchOn = true;
    const std::string script = Manager->TickScript();

    // "Select Plugin": the engine stops and stays stopped with the switch still on.
    Manager->GameSelectorChange(0);
    EXPECT_EQ(Host.Calls, (Strings{"Stop"}));
    EXPECT_TRUE(Host.SwitchOn);
    EXPECT_EQ(Manager->CurrentGameID(), 0);
    EXPECT_EQ(Manager->TickScript(), script);
    EXPECT_EQ(UdpPattern(2), QByteArray("$0A"));

    // A meta script that raises: no message, nothing started; the patterns stay as they are, also
    // the one it set before raising.
    Host.Calls.clear();
    // Defined in the main module, where meta scripts run, so c's meta script now sets pattern 5
    // and raises.
    Run("fail_choice = True");
    // The error count before the choice; a failed choice must add no error line.
    const int errors = CountLines(QStringLiteral("[ERROR]"));
    Manager->GameSelectorChange(3);
    EXPECT_EQ(Host.Calls, (Strings{"Stop"}));
    EXPECT_EQ(Manager->TickScript(), script);
    EXPECT_EQ(UdpPattern(2), QByteArray("$0A"));
    // The pattern set before the raise is kept: a failed choice clears nothing.
    EXPECT_EQ(UdpPattern(5), QByteArray("$05"));
    EXPECT_EQ(CountLines(QStringLiteral("[ERROR]")), errors);
    // Neither the placeholder choice nor the failed one replaced the stored game.
    EXPECT_EQ(Settings.ReadInteger(QStringLiteral("Telemetry"), QStringLiteral("LastPlayedGameID"), 0), 1);
}

TEST_F(GameChoiceTest, ReloadForgetsTheGameSoARestartStartsNone)
{
    Manager->GameSelectorChange(2);
    // Set before the spy exists, so this change is not counted.
    Selector.setCurrentIndex(2);
    TmReport.RPM = 1234.0f;
    Host.Calls.clear();
    QSignalSpy changes(&Selector, &QComboBox::currentIndexChanged);

    // A new plugin "aa" takes the place of Game B in the list.
    WritePlugin(
        QStringLiteral("aa"),
        Meta(QStringLiteral("Game AA"), QStringLiteral("telemetry"), QStringLiteral("meta_aa = True\n")),
        QStringLiteral("pass"));
    // Game AA sorts before Game B, so the old index 2 now names a different plugin, and the reload
    // must not keep it.
    Manager->ReloadPlugins(Selector);
    EXPECT_EQ(Items(),
              (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("Game A"),
                           QStringLiteral("Game AA"), QStringLiteral("Game B"), QStringLiteral("Game C")}));
    // The reload returns the selector to the placeholder without emitting currentIndexChanged.
    EXPECT_EQ(Selector.currentIndex(), 0);
    EXPECT_EQ(changes.count(), 0);
    // The engine is stopped and started again even though no game is chosen.
    EXPECT_EQ(Host.Calls, (Strings{"Stop", "Start"}));
    EXPECT_TRUE(Manager->TickScript().empty());
    EXPECT_EQ(Manager->CurrentGameID(), 0);
    // The report keeps its last values.
    EXPECT_EQ(TmReport.RPM, 1234.0f);

    // The Scripting page re-creates the engine: no plugin starts, neither B nor the new item 2.
    ASSERT_TRUE(Manager->CreateEngine(&Output));
    EXPECT_FALSE(HasGlobal("meta_aa"));
    EXPECT_FALSE(HasGlobal("meta_b"));
    EXPECT_TRUE(Manager->TickScript().empty());
}

TEST_F(GameChoiceTest, RecreatedEngineRunsTheCurrentGameAgain)
{
    Manager->GameSelectorChange(1);
    ASSERT_TRUE(Manager->Exec().Ok);
    // A global that a new engine must not keep.
    Run("left_over = 1");
    ASSERT_TRUE(SetUdpPattern(9, "$09"));
    // The new engine gets a fresh main module and runs the current game's meta script again.
    ASSERT_TRUE(Manager->CreateEngine(&Output));
    EXPECT_FALSE(HasGlobal("left_over"));
    EXPECT_TRUE(HasGlobal("meta_a"));
    // Report and Datas start empty in the new engine; what lives outside it survives.
    Run("empty = len(Report.Value) == 0 and len(Datas.Value) == 0");
    EXPECT_EQ(Global("empty"), TPyVariant{true});
    EXPECT_EQ(UdpPattern(9), QByteArray("$09"));
    EXPECT_EQ(TmReport.GameID, 1);
    TmReport = {};
    // The report was cleared, so GameID 1 here comes from the same game's tick script run in the
    // new engine.
    ASSERT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(TmReport.GameID, 1);
}

TEST_F(GameChoiceTest, FirstShowRestoresTheLastGameWithoutStartingIt)
{
    QSignalSpy changes(&Selector, &QComboBox::currentIndexChanged);
    Settings.WriteInteger(QStringLiteral("Telemetry"), QStringLiteral("LastPlayedGameID"), 2);
    // Restores index 2 without a currentIndexChanged signal and without any host call, so
    // telemetry is not started, but B's meta script runs and its tick script is set.
    Manager->RestoreLastGame(Selector);
    EXPECT_EQ(Selector.currentIndex(), 2);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(Manager->CurrentGameID(), 2);
    EXPECT_TRUE(HasGlobal("meta_b"));
    EXPECT_EQ(Manager->TickScript(), "Report.Value = {'GameID': 2}\n");
    EXPECT_TRUE(Host.Calls.empty());

    // An index past the list loads nothing and says nothing.
    Manager->Clear();
    // Index 9 is past the four selector items.
    Settings.WriteInteger(QStringLiteral("Telemetry"), QStringLiteral("LastPlayedGameID"), 9);
    const int lines = static_cast<int>(AppLines().size());
    Manager->RestoreLastGame(Selector);
    // The stored index is kept as the current game even though no plugin matched it, and no line
    // is logged.
    EXPECT_EQ(Manager->CurrentGameID(), 9);
    EXPECT_TRUE(Manager->TickScript().empty());
    EXPECT_EQ(static_cast<int>(AppLines().size()), lines);
}

// --- The tick ------------------------------------------------------------------------------------

TEST_F(GameChoiceTest, TickScriptIsCompiledOnceUntilItChanges)
{
    Manager->GameSelectorChange(1);
    // The count after the choice, which the ticks must raise by exactly one.
    const std::uint64_t chosen = Manager->Engine()->CompileCount();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(Manager->Exec().Ok);
    // A hundred ticks of the same script compile it once.
    EXPECT_EQ(Manager->Engine()->CompileCount(), chosen + 1);

    // A new game's script is compiled once, on its first tick.
    Manager->GameSelectorChange(2);
    const std::uint64_t changed = Manager->Engine()->CompileCount();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(Manager->Engine()->CompileCount(), changed + 1);
    EXPECT_EQ(TmReport.GameID, 2);

    // A new engine compiles the same script anew.
    ASSERT_TRUE(Manager->CreateEngine(&Output));
    const std::uint64_t fresh = Manager->Engine()->CompileCount();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(Manager->Engine()->CompileCount(), fresh + 1);
}

TEST_F(PluginManagerTest, AFailingTickScriptStopsTelemetryWithItsError)
{
    // The report is assigned before the raise, so the Gear value stays in the report although the
    // tick failed.
    WritePlugin(QStringLiteral("f"), Meta(QStringLiteral("Failing"), QStringLiteral("telemetry")),
                QStringLiteral("Report.Value = {'Gear': 4}\nraise ValueError('lost the game')\n"));
    Create();
    Manager->LoadPlugins(Selector);
    Host.SwitchOn = true;
    Manager->GameSelectorChange(1);
    Host.Calls.clear();

    const TPyResult result = Manager->Exec();
    EXPECT_FALSE(result.Ok);
    // ExceptionType is the class name only; Error holds the formatted "Type: message" line.
    EXPECT_EQ(result.ExceptionType, "ValueError");
    EXPECT_NE(result.Error.find("ValueError: lost the game"), std::string::npos) << result.Error;
    const QStringList errors = AppLines().filter(QStringLiteral("[ERROR]"));
    // Exactly two error lines: the script's error and the stopping notice.
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    // The trailing " [" checks that the message ends right before the thread suffix.
    EXPECT_TRUE(errors[0].contains(QStringLiteral("[ERROR] [main]ValueError: lost the game [")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(QStringLiteral("[ERROR] [main]Stopping telemetry engine.")))
        << errors[1].toStdString();
    EXPECT_EQ(Host.Calls, (Strings{"Stop", "ClearSwitch"}));
    EXPECT_FALSE(Host.SwitchOn);
    // The traceback went to the output; the failed run is not counted; the script is kept.
    EXPECT_EQ(Printed.back(), "ValueError: lost the game");
    EXPECT_EQ(Manager->Stats().Counter(), 0);
    // The failed tick's script is kept, so a later Exec runs it again.
    EXPECT_FALSE(Manager->TickScript().empty());
    EXPECT_EQ(TmReport.Gear, 4);
}

TEST_F(PluginManagerTest, AnEmptyTickScriptRunsAndCounts)
{
    // With no game chosen, the tick script is empty; each Exec still succeeds and counts.
    Create();
    EXPECT_TRUE(Manager->Exec().Ok);
    EXPECT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(Manager->Stats().Counter(), 2);
}

// --- Report and Datas ------------------------------------------------------------------------------

// The global report as name -> value, so that a case names only the fields it expects non-zero.
std::map<std::string, double> Fields(const TmHidReport &Report)
{
    // Walks the member list that RecordMembers gives for TmHidReport, storing each by name as a
    // double, so byte and float fields compare in one map and a failure names the field.
    std::map<std::string, double> fields;
    boost::mp11::mp_for_each<RecordMembers<TmHidReport>>(
        [&](auto Member) { fields[Member.name] = static_cast<double>(Report.*Member.pointer); });
    return fields;
}

struct TReportCase
{
    const char *Name;
    // Python dict source, placed after "Report.Value = " and run.
    const char *Dict;
    std::map<std::string, double> Expected; // every other field 0
};

void PrintTo(const TReportCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

class ReportValueTest : public PluginManagerTest, public ::testing::WithParamInterface<TReportCase>
{
};

// Every field is first given a non-zero value, so a field the case leaves out must come back as 0
// and not as the earlier value.
TEST_P(ReportValueTest, FillsEveryFieldOfTheReport)
{
    const TReportCase &c = GetParam();
    Create();
    // Every field is written on each assignment: what an earlier dict gave is gone.
    Run("Report.Value = {'FinalFFB': 1, 'Fuel': 2, 'MaxFuel': 3, 'Gear': 4, 'Clutch': 5, 'RPM': 6, 'MaxRPM': "
        "7,\n"
        "                'SpeedKmh': 8, 'TC': 9, 'abs': 10, 'BrakeBias': 11, 'PitLimiterOn': 12,\n"
        "                'IsInPitLane': 13, 'ReportID': 14, 'GameID': 15}");
    // One byte field is checked, to show the prefill really reached the report.
    EXPECT_EQ(TmReport.IsInPitLane, 13);
    Run(std::string("Report.Value = ") + c.Dict);
    // Starts from the fields of a zeroed report and overlays only the case's values.
    std::map<std::string, double> expected = Fields(TmHidReport{});
    for (const auto &[name, value] : c.Expected)
        expected[name] = value;
    EXPECT_EQ(Fields(TmReport), expected);
}

// A float field holding infinity converts to this double, so a map of doubles can hold it.
const double Infinity = std::numeric_limits<double>::infinity();

// Integers keep their low eight bits in byte fields: 258 gives 2, −1 gives 255, 511.6 rounds to
// 512 and gives 0, and an __index__ of 259 gives 3. Halves round to even: 2.5 gives 2, 3.5 and
// Fraction(7, 2) give 4. Numeric text with spaces is read as a number, True counts 1, and keys
// must match exactly, so 'rpm', 'GEAR' and 'Speed' set nothing. 2 ** 70 is 1180591620717411303424,
// which the single-precision RPM holds exactly.
INSTANTIATE_TEST_SUITE_P(
    Report, ReportValueTest,
    ::testing::Values(
        TReportCase{"RpmAndGear", "{'RPM': 5000, 'Gear': 3}", {{"RPM", 5000.0}, {"Gear", 3}}},
        TReportCase{"HalfRoundsDown", "{'Gear': 2.5}", {{"Gear", 2}}},
        TReportCase{"HalfRoundsUp", "{'Gear': 3.5}", {{"Gear", 4}}},
        TReportCase{"LowEightBits",
                    "{'Gear': 258, 'ReportID': -1, 'GameID': 511.6}",
                    {{"Gear", 2}, {"ReportID", 255}, {"GameID", 0}}},
        TReportCase{"HugeIntegers",
                    "{'Gear': 2 ** 70 + 3, 'RPM': 2 ** 70}",
                    {{"Gear", 0}, {"RPM", 1180591620717411303424.0}}},
        TReportCase{"KeysAreCaseSensitive", "{'rpm': 5000, 'GEAR': 3}", {}},
        TReportCase{"BooleansAreOneAndZero",
                    "{'PitLimiterOn': True, 'IsInPitLane': False, 'TC': True}",
                    {{"PitLimiterOn", 1}, {"TC", 1.0}}},
        TReportCase{"NumericText", "{'Gear': ' 5 ', 'Fuel': '12.5'}", {{"Gear", 5}, {"Fuel", 12.5}}},
        // Rounded to nearest as IEEE rounding does: up to half a unit past the largest single it
        // is that single.
        TReportCase{
            "FloatsRoundAtTheTopOfTheirRange",
            "{'Fuel': 3.4028234663852886e38 * (1 + 2 ** -26), 'MaxFuel': -3.4028234663852886e38 * (1 + 2 ** "
            "-26),\n"
            " 'Clutch': 3.4028234663852886e38 * (1 + 2 ** -24)}",
            {{"Fuel", 3.4028234663852886e38}, {"MaxFuel", -3.4028234663852886e38}, {"Clutch", Infinity}}},
        TReportCase{"FloatsKeepSingleRange",
                    "{'Fuel': 1e300, 'MaxFuel': -1e300, 'Clutch': 0.1}",
                    {{"Fuel", Infinity}, {"MaxFuel", -Infinity}, {"Clutch", static_cast<double>(0.1f)}}},
        // What Python itself takes for a number: by __index__ an integer, by __float__ a real.
        TReportCase{"NumbersOfOtherTypes",
                    "{'Gear': __import__('fractions').Fraction(7, 2), 'Fuel': "
                    "__import__('decimal').Decimal('12.5'),\n"
                    " 'GameID': type('Index', (), {'__index__': lambda self: 259})()}",
                    {{"Gear", 4}, {"Fuel", 12.5}, {"GameID", 3}}},
        TReportCase{"OtherKeysIgnored", "{'Speed': 3, 'SpeedKmh': 99}", {{"SpeedKmh", 99.0}}}),
    [](const ::testing::TestParamInfo<TReportCase> &Info) { return std::string(Info.param.Name); });

// A value of a readable kind that is no number makes the assignment raise and leaves the report.
TEST_F(PluginManagerTest, AValueThatIsNoNumberRaisesAndLeavesTheReport)
{
    Create();
    // The values that every refused dict must leave in place.
    Run("Report.Value = {'RPM': 5000, 'Gear': 3}");
    // Each value is of a kind that is read but is no number: None, non-numeric text, and NaN or
    // infinity for a byte field. The message names the key and shows the value as Python prints
    // it.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"{'RPM': 6000, 'Gear': None}", "Report value \"Gear\": None is not a number"},
        {"{'RPM': 'fast'}", "Report value \"RPM\": 'fast' is not a number"},
        {"{'Gear': float('nan')}", "Report value \"Gear\": a byte field takes a finite number"},
        {"{'Gear': float('inf')}", "Report value \"Gear\": a byte field takes a finite number"},
    };
    for (const auto &[dict, message] : refused) {
        const TPyResult result = Try("Report.Value = " + dict);
        EXPECT_EQ(result.ExceptionType, "ValueError") << dict;
        EXPECT_NE(result.Error.find("ValueError: " + message), std::string::npos) << result.Error;
        // RPM keeps 5000 although the first refused dict had 6000 before the bad Gear, so nothing
        // of a refused dict is written.
        EXPECT_EQ(TmReport.RPM, 5000.0f) << dict;
        EXPECT_EQ(TmReport.Gear, 3) << dict;
    }
    // A float field takes NaN as it is.
    Run("Report.Value = {'RPM': float('nan')}");
    EXPECT_TRUE(std::isnan(TmReport.RPM));
}

// An item that cannot be read or converted to a number counts 0, and the error goes no further:
// the assignment, and a tick script that makes it, go on as if the key were missing.
TEST_F(PluginManagerTest, AnItemThatCannotBeReadOrConvertedCountsZeroSilently)
{
    // The tick script's list and bytes values count as 0, and telemetry must go on.
    WritePlugin(QStringLiteral("lists"), Meta(QStringLiteral("Lists"), QStringLiteral("telemetry")),
                QStringLiteral("Report.Value = {'RPM': 5000, 'Gear': [1, 2], 'Fuel': b'7'}\n"));
    Create();
    // Lists, dicts, complex numbers, bytes, an object whose __float__ raises, an integer too large
    // for a float, and a key whose comparison raises all count 0 without an error, unlike None or
    // text, which raise.
    const std::vector<std::pair<std::string, std::map<std::string, double>>> zeroed = {
        {"{'RPM': [1, 2], 'Gear': 1}", {{"Gear", 1}}},
        {"{'Fuel': {'litres': 3}, 'RPM': 7}", {{"RPM", 7.0}}},
        {"{'TC': 1j, 'RPM': 7}", {{"RPM", 7.0}}},
        {"{'Gear': b'3', 'RPM': 7}", {{"RPM", 7.0}}},
        {"{'RPM': type('Broken', (), {'__float__': lambda self: 1 / 0})(), 'Gear': 2}", {{"Gear", 2}}},
        {"{'RPM': 10 ** 400, 'Gear': 2}", {{"Gear", 2}}},
        // A key whose comparison raises makes looking "RPM" up raise.
        {"{type('Key', (), {'__hash__': lambda self: hash('RPM'), '__eq__': lambda self, other: 1 / 0})(): "
         "1, 'Gear': 2}",
         {{"Gear", 2}}},
    };
    for (const auto &[dict, fields] : zeroed) {
        // The baseline is set again each time, so a value left from an earlier case cannot pass
        // for a zero.
        Run("Report.Value = {'RPM': 5000, 'Gear': 3, 'Fuel': 9}");
        // The second statement runs only if the assignment did not raise.
        const TPyResult result = Try("Report.Value = " + dict + "\nafter = True");
        EXPECT_TRUE(result.Ok) << dict << ": " << result.Error;
        std::map<std::string, double> expected = Fields(TmHidReport{});
        for (const auto &[name, value] : fields)
            expected[name] = value;
        EXPECT_EQ(Fields(TmReport), expected) << dict;
    }

    // The tick script of a plugin that relies on it keeps telemetry running.
    Manager->LoadPlugins(Selector);
    Host.SwitchOn = true;
    Manager->GameSelectorChange(1);
    Host.Calls.clear();
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_TRUE(Manager->Exec().Ok);
    // Neither Stop nor ClearSwitch: the zeroed items did not fail the tick.
    EXPECT_TRUE(Host.Calls.empty());
    EXPECT_TRUE(Host.SwitchOn);
    EXPECT_EQ(Manager->Stats().Counter(), 3);
    EXPECT_EQ(TmReport.RPM, 5000.0f);
    EXPECT_EQ(TmReport.Gear, 0);
    EXPECT_EQ(TmReport.Fuel, 0.0f);
    // No error was logged for any zeroed item.
    EXPECT_EQ(CountLines(QStringLiteral("[ERROR]")), 0);
}

TEST_F(PluginManagerTest, EveryAssignmentReappliesTheReportDict)
{
    Create();
    // The attribute name is matched without regard to case: value, Value and VALUE all work.
    Run("Report.value = {'RPM': 5000}");
    EXPECT_EQ(TmReport.RPM, 5000.0f);
    // Something else than a dict is ignored, but the previous dict is written again.
    TmReport.RPM = 1.0f;
    TmReport.Gear = 7;
    // A non-dict is ignored: Report.Value still holds the previous dict, which is written again,
    // so RPM returns to 5000 and Gear, absent from that dict, becomes 0.
    Run("Report.VALUE = 5\nsame = Report.Value['RPM']");
    EXPECT_EQ(TmReport.RPM, 5000.0f);
    EXPECT_EQ(TmReport.Gear, 0);
    EXPECT_EQ(Global("same"), TPyVariant{std::int64_t{5000}});
    // A change in place waits for the next assignment.
    Run("Report.Value['RPM'] = 6000");
    EXPECT_EQ(TmReport.RPM, 5000.0f);
    Run("Report.Value = Report.Value");
    EXPECT_EQ(TmReport.RPM, 6000.0f);
}

TEST_F(PluginManagerTest, UpdateReportAndGetDictValueFromTheHost)
{
    Create();
    Run("props = {'RPM': 7000.5, 'Gear': 5, 'Name': 'Monza', 'Flag': None}");
    const TPyObject props = Manager->Engine()->MainModule().Attr("props");
    // Values come back with their Python type. None gives the empty variant, while a missing key,
    // an invalid object or a non-dict gives the integer 0.
    EXPECT_EQ(GetDictValue(props, "RPM"), TPyVariant{7000.5});
    EXPECT_EQ(GetDictValue(props, "Name"), TPyVariant{std::string("Monza")});
    EXPECT_EQ(GetDictValue(props, "Flag"), TPyVariant{});
    EXPECT_EQ(GetDictValue(props, "Missing"), TPyVariant{std::int64_t{0}});
    EXPECT_EQ(GetDictValue(TPyObject(), "RPM"), TPyVariant{std::int64_t{0}});
    EXPECT_EQ(GetDictValue(Manager->Engine()->MainModule().Attr("__name__"), "RPM"),
              TPyVariant{std::int64_t{0}});

    // The host-side counterpart of assigning Report.Value.
    ASSERT_TRUE(Manager->UpdateReport(props));
    EXPECT_EQ(TmReport.RPM, 7000.5f);
    EXPECT_EQ(TmReport.Gear, 5);
    // Not a dict: every field 0.
    ASSERT_TRUE(Manager->UpdateReport(TPyObject()));
    EXPECT_EQ(Fields(TmReport), Fields(TmHidReport{}));
}

TEST_F(PluginManagerTest, DatasPacketBecomesTheRawPacket)
{
    Create();
    // The text is written as UTF-8, so é takes two bytes.
    Run("Datas.Value = {'PACKET': 'AB\\u00e9'}");
    EXPECT_EQ(TmRawPacket, (std::vector<std::uint8_t>{0x41, 0x42, 0xC3, 0xA9}));
    // A number is written as its text, so 7 becomes the single character '7'.
    Run("Datas.Value = {'PACKET': 7}");
    EXPECT_EQ(TmRawPacket, (std::vector<std::uint8_t>{0x37}));
    // Ignored, and the previous dict re-applied.
    TmRawPacket.clear();
    // As with Report, a non-dict is ignored and the previous dict is written again.
    Run("Datas.Value = 'PACKET'\nsame = Datas.Value['PACKET']");
    EXPECT_EQ(TmRawPacket, (std::vector<std::uint8_t>{0x37}));
    EXPECT_EQ(Global("same"), TPyVariant{std::int64_t{7}});
    // Without "PACKET" there is no packet (not the text "0").
    Run("Datas.Value = {'OTHER': 1}");
    EXPECT_TRUE(TmRawPacket.empty());
    // A leading U+FEFF is a character of the text like any other.
    Run("Datas.Value = {'PACKET': '\\ufeffAB'}");
    EXPECT_EQ(TmRawPacket, (std::vector<std::uint8_t>{0xEF, 0xBB, 0xBF, 0x41, 0x42}));
}

// --- Host modules ----------------------------------------------------------------------------------

TEST_F(PluginManagerTest, UtilsFunctionsReceiveTheirArguments)
{
    Create();
    // Records the lines posted to the log window, to be compared with the lines in the log file.
    PostedLogRecorder posted;
    // All three functions return None, and each carries a signature as its doc string.
    Run("import utils\n"
        "results = [utils.Log('Grüße from a plugin'), utils.SetPattern(3, '$01 ? $02'),\n"
        "           utils.ShowMemTracker()]\n"
        "nothing = results == [None] * 3\n"
        "docs = '|'.join([utils.Log.__doc__, utils.SetPattern.__doc__, utils.ShowMemTracker.__doc__])\n");
    EXPECT_EQ(Global("nothing"), TPyVariant{true});
    // A slot that does not exist is logged and ignored: the call returns None, the script goes on.
    Run("ignored = [utils.SetPattern(10, '$01'), utils.SetPattern(-1, '$01')]\n"
        "went_on = ignored == [None, None]\n");
    EXPECT_EQ(Global("went_on"), TPyVariant{true});
    EXPECT_EQ(Global("docs"),
              TPyVariant{std::string("Log(string)|SetPattern(int, string)|ShowMemTracker()")});
    EXPECT_EQ(UdpPattern(3), QByteArray("$01 ? $02"));
    EXPECT_EQ(Host.Calls, (Strings{"MemTracker"}));
    const QStringList lines = AppLines().filter(QStringLiteral("[plugin]"));
    // Four [plugin] lines: the Log text, the routed pattern and the two invalid slots, in that
    // order.
    EXPECT_EQ(lines.size(), 4);
    const QStringList expected = {
        QStringLiteral("[INFO] [plugin]Grüße from a plugin ["),
        QStringLiteral("[INFO] [plugin]Packet with pattern $01 ? $02 routed to shared "
                       "memory block 3 ["),
        QStringLiteral("[INFO] [plugin]Invalid shared memory block Id 10 ["),
        QStringLiteral("[INFO] [plugin]Invalid shared memory block Id -1 [")};
    // The loop stops at the shorter list, so a wrong count is reported by the size check above
    // rather than by reading past the end.
    for (int i = 0; i < std::min(lines.size(), expected.size()); ++i)
        EXPECT_TRUE(lines[i].contains(expected[i])) << lines[i].toStdString();
    // Only Log shows in the system log window; a block that does not exist is the log file's line.
    ASSERT_EQ(posted.Lines.size(), 1u);
    EXPECT_TRUE(posted.Lines[0].Text.contains(QStringLiteral("Grüße from a plugin")));
    for (int id = 0; id < 10; ++id)
        if (id != 3) {
            EXPECT_EQ(UdpPattern(id), QByteArray()) << id;
        }

    // Arguments that do not fit raise in the script and change nothing.
    for (const char *call : {"utils.SetPattern('3', '$01')", "utils.SetPattern(3)", "utils.Log(5)",
                             "utils.ShowMemTracker(1)", "utils.SetPattern(2 ** 40, '$01')"})
        EXPECT_FALSE(Try(call).Ok) << call;
    EXPECT_EQ(Host.Calls, (Strings{"MemTracker"}));
    EXPECT_EQ(AppLines().filter(QStringLiteral("[plugin]")).size(), 4);
}

TEST_F(PluginManagerTest, ABlockThatDoesNotExistIsLoggedAtEveryCallAndNeverFailsThePlugin)
{
    // Two plugins that route to blocks that do not exist: at every scan, when chosen and on every
    // tick. Each call is logged, in the log file only.
    WritePlugin(QStringLiteral("first"),
                Meta(QStringLiteral("First"), QStringLiteral("telemetry"),
                     QStringLiteral("import utils\nfirst_meta = utils.SetPattern(12, '$01')\n")),
                QStringLiteral("utils.SetPattern(12, '$01')\nReport.Value = {'RPM': 1000}\n"));
    // A generic plugin whose meta script sets two missing blocks and whose main script sets a
    // third, run once at the scan.
    WritePlugin(
        QStringLiteral("second"),
        Meta(QStringLiteral("Second"), QStringLiteral("generic"),
             QStringLiteral("import utils\nutils.SetPattern(-3, '$02')\nutils.SetPattern(11, '$02')\n")),
        QStringLiteral("import utils\nsecond_main = utils.SetPattern(10, '$03')\n"));
    Create();
    PostedLogRecorder posted;
    Manager->LoadPlugins(Selector);
    // Both load: the calls did not fail their scripts.
    EXPECT_EQ(Items(), (QStringList{QStringLiteral("Select Plugin"), QStringLiteral("First")}));
    // Both meta and main scripts share the main module, so both return values can be read here.
    Run("returned_none = first_meta is None and second_main is None\n");
    EXPECT_EQ(Global("returned_none"), TPyVariant{true});
    Manager->GameSelectorChange(1);
    for (int tick = 0; tick < 3; ++tick)
        ASSERT_TRUE(Manager->Exec().Ok);
    EXPECT_EQ(TmReport.RPM, 1000.0f);
    for (int id = 0; id < 10; ++id)
        EXPECT_EQ(UdpPattern(id), QByteArray()) << id;

    // The generic plugin's blocks are logged once each, because only the chosen telemetry plugin's
    // meta script runs again at the choice and its tick runs each time.
    const struct
    {
        int Id;
        int Calls;
    } logged[] = {{12, 5}, {-3, 1}, {11, 1}, {10, 1}}; // 12: scan, choice, three ticks
    for (const auto &entry : logged)
        EXPECT_EQ(CountLines(QStringLiteral("[plugin]Invalid shared memory block Id %1 [").arg(entry.Id)),
                  entry.Calls)
            << entry.Id;
    // Collects any log-window line about a memory block; none is expected.
    const auto toldOfABlock = [&posted] {
        QStringList told;
        for (const auto &line : posted.Lines)
            if (line.Text.contains(QStringLiteral("memory block")))
                told << line.Text.trimmed();
        return told;
    };
    EXPECT_EQ(toldOfABlock(), QStringList());

    // A reload logs the scan's calls again, and still only in the log file.
    Manager->ReloadPlugins(Selector);
    // One more line for block 12: the reload runs the meta script again but chooses no game, so no
    // ticks follow.
    EXPECT_EQ(CountLines(QStringLiteral("[plugin]Invalid shared memory block Id 12 [")), 6);
    EXPECT_EQ(toldOfABlock(), QStringList());
}

TEST_F(PluginManagerTest, ScriptThreadsReachTheHostThroughTheGuiThread)
{
    Create();
    // The thread touches patterns, Report, Datas and the main form, and is joined before Run
    // returns, so every call it made has been issued when the checks below run.
    Run("import threading, utils\n"
        "def work():\n"
        "    utils.SetPattern(4, '$44')\n"
        "    Report.Value = {'RPM': 4444}\n"
        "    Datas.Value = {'PACKET': 'T'}\n"
        "    global title\n"
        "    title = plugins.MainForm.windowTitle\n"
        "    try:\n"
        "        plugins.MainForm.windowTitle = 'from a thread'\n"
        "    except ValueError as error:\n"
        "        global refused\n"
        "        refused = str(error)\n"
        "import plugins\n"
        "worker = threading.Thread(target=work)\n"
        "worker.start()\n"
        "worker.join()\n");
    // Nothing of the GUI thread's was touched from the script's thread...
    EXPECT_EQ(UdpPattern(4), QByteArray());
    // Nothing reached the report, the raw packet or the patterns while the GUI thread was not
    // handling events.
    EXPECT_EQ(TmReport.RPM, 0.0f);
    EXPECT_TRUE(TmRawPacket.empty());
    EXPECT_EQ(Global("title"), TPyVariant{});
    // Writing a form property from another thread raises ValueError with this text, and the title
    // stays as it was.
    EXPECT_EQ(Global("refused"),
              TPyVariant{std::string("plugins.MainForm can only be changed from the main thread")});
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("XQZ Configuration"));
    // ...until the GUI thread handles its events.
    ASSERT_TRUE(QTest::qWaitFor([] { return !TmRawPacket.empty(); }, 10000));
    EXPECT_EQ(TmReport.RPM, 4444.0f);
    EXPECT_EQ(UdpPattern(4), QByteArray("$44"));
    EXPECT_EQ(TmRawPacket, (std::vector<std::uint8_t>{0x54}));
}

TEST_F(PluginManagerTest, MainFormShowsTheWindowsPlainProperties)
{
    Create();
    // Plain properties can be read and written: text, integer and boolean.
    Run("import plugins\n"
        "form = plugins.MainForm\n"
        "title = form.windowTitle\n"
        "name = form.objectName\n"
        "form.windowTitle = 'Renamed'\n"
        "form.minimumWidth = 300\n"
        "form.enabled = False\n");
    EXPECT_EQ(Global("title"), TPyVariant{std::string("XQZ Configuration")});
    EXPECT_EQ(Global("name"), TPyVariant{std::string("MainForm")});
    EXPECT_EQ(Form.windowTitle(), QStringLiteral("Renamed"));
    EXPECT_EQ(Form.minimumWidth(), 300);
    EXPECT_FALSE(Form.isEnabled());
    // A value of the wrong type or too large for an int raises ValueError; a read-only property,
    // one of no plain type, or an unknown name raises AttributeError.
    const std::vector<std::pair<const char *, const char *>> refused = {
        {"form.windowTitle = 3", "ValueError"},
        {"form.minimumWidth = 'wide'", "ValueError"},
        {"form.minimumWidth = 2 ** 40", "ValueError"},
        {"form.width = 10", "AttributeError"}, // read-only
        {"form.geometry", "AttributeError"},   // no plain type
        {"form.Missing", "AttributeError"},
    };
    for (const auto &[source, type] : refused)
        EXPECT_EQ(Try(source).ExceptionType, type) << source;
    // The refused writes left the last accepted width.
    EXPECT_EQ(Form.minimumWidth(), 300);

    // Without a window to show, plugins.MainForm is None.
    Host.Form = nullptr;
    ASSERT_TRUE(Manager->CreateEngine(&Output));
    Run("import plugins\nnone = plugins.MainForm is None");
    EXPECT_EQ(Global("none"), TPyVariant{true});
}

TEST_F(PluginManagerTest, EngineIsNotRecreatedUnderARunningScript)
{
    Create();
    // Starts true, so a hook that never ran would fail the check below.
    bool recreated = true;
    // The hook runs inside the script's call to utils.ShowMemTracker, so CreateEngine is attempted
    // while the script runs.
    Host.OnMemTracker = [&] { recreated = Manager->CreateEngine(&Output); };
    ASSERT_TRUE(Manager
                    ->RunScript(QStringLiteral(
                        "import utils\nbefore = 1\nutils.ShowMemTracker()\nafter = before + 1\n"))
                    .Ok);
    // Refused while the script runs; the script finishes in the old engine, which is why "after"
    // is 2.
    EXPECT_FALSE(recreated);
    EXPECT_EQ(Global("after"), TPyVariant{std::int64_t{2}});
    EXPECT_EQ(
        CountLines(QStringLiteral("[ERROR] [main]The Python engine cannot be restarted while a script runs")),
        1);
    EXPECT_TRUE(Manager->Initialized());
}

// --- Output to the GUI thread ----------------------------------------------------------------------

TEST(PythonOutputRelay, LinesFromAnyThreadArriveInOrderOnTheGuiThread)
{
    TPythonOutputRelay relay;
    QStringList received;
    // ANDed on every emission, so a single emission off the relay's thread fails the check.
    bool onGuiThread = true;
    // Connected with no context object, so the lambda runs in whichever thread emits the signal,
    // and the check shows the emitting thread is the relay's own.
    QObject::connect(&relay, &TPythonOutputRelay::LinesWritten, [&](const QStringList &Lines) {
        onGuiThread = onGuiThread && QThread::currentThread() == relay.thread();
        received += Lines;
    });
    // "sec" is an unfinished line; the other thread's "ond\n" completes it, so "first" and
    // "second" come out as separate lines.
    relay.Output().Write("first\nsec");
    std::unique_ptr<QThread> writer(QThread::create([&relay] {
        relay.Output().Write("ond\n");
        relay.Output().Write("thïrd\n");
    }));
    // The writer thread has finished before the first check, so every line has been written but
    // none may have arrived yet.
    writer->start();
    writer->wait();
    // Queued, even for the GUI thread's own writes.
    EXPECT_TRUE(received.isEmpty());
    // qWaitFor handles events, which delivers the queued lines.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 3; }, 10000));
    EXPECT_EQ(received,
              (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("thïrd")}));
    EXPECT_TRUE(onGuiThread);
    // Complete lines counted by the output, partial lines joined.
    EXPECT_EQ(relay.Output().LineCount(), 3u);
}

// A plugin that prints 10 MB (100000 lines) holds the GUI thread while its script runs, and no
// longer: a device reply that the HID read thread posts meanwhile is handled after at most one
// batch of the output, not after the whole of it. What waits is bounded: the oldest lines go and
// the pane says how many.
TEST(PythonOutputRelay, DeviceRepliesAreHandledWhileAPluginPrintsTenMegabytes)
{
    TPythonOutputRelay relay;
    // The engine's print goes into the relay's output, so the flood below passes through the
    // relay.
    TPythonEngine engine(TPythonEngineOptions{"python38.dll", "3.8", "", &relay.Output()});
    ASSERT_TRUE(engine.Initialize()) << engine.LastError();
    QStringList shown;
    QObject::connect(&relay, &TPythonOutputRelay::LinesWritten,
                     [&](const QStringList &Lines) { shown += Lines; });

    // 100000 lines of 99 digits plus a newline: 100000 × 100 bytes = 10 MB.
    ASSERT_TRUE(engine.ExecString("for i in range(100000):\n    print('%099d' % i)\n").Ok);
    // Lines waiting for the GUI thread stay within MaxPendingLines even though the script printed
    // many more.
    EXPECT_LE(relay.PendingLines(), TPythonOutputRelay::MaxPendingLines);
    qsizetype shownAtReply = -1;
    QObject device;
    // A separate thread posts a queued call, as the HID read thread does with a device reply.
    std::thread reader([&] {
        QMetaObject::invokeMethod(
            &device, [&] { shownAtReply = shown.size(); }, Qt::QueuedConnection);
    });
    reader.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAtReply >= 0; }, 10000));
    // When the reply runs, at most one batch has been shown, plus one line, as the first batch can
    // carry the notice of left-out lines.
    EXPECT_LE(shownAtReply, TPythonOutputRelay::BatchLines + 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.PendingLines() == 0; }, 10000));
    // Handles a delivery still queued after the pending count reached 0.
    QCoreApplication::processEvents();
    ASSERT_EQ(shown.size(), TPythonOutputRelay::MaxPendingLines + 1);
    EXPECT_EQ(shown.front(), QStringLiteral("[90000 lines of output left out]"));
    // The expected line is padded to 99 digits with zeros, as '%099d' printed it.
    EXPECT_EQ(shown[1], QStringLiteral("%1").arg(90000, 99, 10, QLatin1Char('0')));
    EXPECT_EQ(shown.back(), QStringLiteral("%1").arg(99999, 99, 10, QLatin1Char('0')));
    EXPECT_EQ(relay.DroppedLines(), 90000u);

    // Printing on: the relay takes lines again once it caught up.
    ASSERT_TRUE(engine.ExecString("print('after the flood')\n").Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.back() == QStringLiteral("after the flood"); }, 10000));
    // One more line shown: after the flood the relay accepts new lines again.
    EXPECT_EQ(shown.size(), TPythonOutputRelay::MaxPendingLines + 2);
}

TEST(PluginHash, IsBase64OnOneLine)
{
    EXPECT_EQ(PluginHash(QStringLiteral("abc")), QStringLiteral("YWJj"));
    // A path long enough that its base64 exceeds the usual wrapped line length, with non-ASCII
    // letters encoded as UTF-8.
    const QString longPath = QStringLiteral("/home/racer/xqz/plugins/") + QString(60, QLatin1Char('a')) +
                             QStringLiteral("/Grüße.xqe");
    // The whole value is one line with no line break.
    EXPECT_EQ(
        PluginHash(longPath),
        QStringLiteral("L2hvbWUvcmFjZXIveHF6L3BsdWdpbnMvYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFh"
                       "YWFhYWFhYWFhYWFhYWFhYWFhYWFhL0dyw7zDn2UueHFl"));
}

} // namespace
