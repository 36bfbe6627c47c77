// The Python bridge against the system's real CPython runtime.
#include "telemetry/PythonEngine.h"
#include "telemetry/PyObjectWrapper.h"
#include "telemetry/PythonModule.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/PythonVariable.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace {

// Expected on Debian 12, the platform this program is built on.
const TPythonLibrarySpec SystemPython{"libpython3.11.so.1.0", "3.11"};

// Substring test for error texts and tracebacks, where a check pins only the fragment that matters
// and not the whole message.
bool Contains(const std::string &Text, const std::string &Part)
{
    return Text.find(Part) != std::string::npos;
}

// --- Mapping of the stored settings -------------------------------------------------------------

struct TResolveCase
{
    // The library file name as it sits in the stored settings, possibly padded with spaces or in
    // another letter case.
    const char *DllFileName;
    // The stored version text, which may be empty or carry trailing spaces.
    const char *Version;
    // The spec ResolvePythonLibrary must return for this pair, compared with operator== as a
    // whole.
    TPythonLibrarySpec Expected;
};

// Found by GoogleTest through argument-dependent lookup, so a failing case is shown as its two
// quoted inputs rather than as raw bytes of the struct.
void PrintTo(const TResolveCase &Case, std::ostream *Out)
{
    *Out << '"' << Case.DllFileName << "\", \"" << Case.Version << '"';
}

// Empty fixture that only binds the parameter type; each case needs no running engine.
class ResolvePythonLibraryTest : public ::testing::TestWithParam<TResolveCase>
{
};

// Each case feeds the stored pair straight to ResolvePythonLibrary and expects exactly the spec in
// Expected.
TEST_P(ResolvePythonLibraryTest, MapsStoredSettings)
{
    const TResolveCase &c = GetParam();
    EXPECT_EQ(ResolvePythonLibrary(c.DllFileName, c.Version), c.Expected);
}

// Traced: " /opt/py/libpython3.11.so " with "3.11 " comes back trimmed as
// "/opt/py/libpython3.11.so" and "3.11"; "libpython3.11.so.1.0" with an empty version gets "3.11"
// filled in; any .dll name in either case, and a blank or space-only name, yields SystemPython.
INSTANTIATE_TEST_SUITE_P(Settings, ResolvePythonLibraryTest,
                         ::testing::Values(
                             // The stored Windows defaults stand for the system's runtime, not for a failure.
                             TResolveCase{"python38.dll", "3.8", SystemPython},
                             TResolveCase{"PYTHON311.DLL", "3.11", SystemPython},
                             TResolveCase{"", "", SystemPython}, TResolveCase{"  ", "3.8", SystemPython},
                             TResolveCase{"libpython3.11.so.1.0", "", {"libpython3.11.so.1.0", "3.11"}},
                             TResolveCase{
                                 " /opt/py/libpython3.11.so ", "3.11 ", {"/opt/py/libpython3.11.so", "3.11"}},
                             TResolveCase{"libpython3.12.so.1.0", "3.12", {"libpython3.12.so.1.0", "3.12"}}));

// With no settings at all the default must be the same spec the Windows defaults resolve to.
TEST(PythonLibrary, DefaultIsTheSystemRuntime)
{
    EXPECT_EQ(DefaultPythonLibrary(), SystemPython);
}

// --- A running engine ---------------------------------------------------------------------------

class PythonEngineTest : public ::testing::Test
{
protected:
    // Order matters: the sink is installed before the engine exists, so anything printed while it
    // starts already lands in Sunk; a fatal failure here makes GoogleTest skip the test body.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Each completed line arrives without its newline character, as PrintedTextReachesTheSink
        // checks.
        Output.SetSink([this](const std::string &Line) { Sunk.push_back(Line); });
        // Built from Options() with its default 1000 ms wait; tests that need other options
        // replace Engine and start it themselves.
        Engine = std::make_unique<TPythonEngine>(Options());
        ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    }

    // Freeing here ends the interpreter before the next test's SetUp starts another, since a
    // second engine cannot start while one runs.
    void TearDown() override { Engine.reset(); }

    // FreeWaitMs is handed to the engine as the last option; the thread tests pass 0 where a
    // thread never ends and keep 1000 where a thread ends soon.
    TPythonEngineOptions Options(int FreeWaitMs = 1000)
    {
        // The stored defaults, and a "python" folder that does not exist: the system runtime.
        return {"python38.dll", "3.8", (FDir.path() + QStringLiteral("/python")).toStdString(), &Output,
                FreeWaitMs};
    }

    // Runs source in __main__ and fails the test with the engine's error text whenever the result
    // is not Ok.
    void Exec(const std::string &Source)
    {
        const TPyResult result = Engine->ExecString(Source);
        ASSERT_TRUE(result.Ok) << result.Error;
    }

    // Reads a global of __main__; a missing name gives a handle whose IsValid() is false rather
    // than an error.
    TPyObject Global(const char *Name) { return Engine->MainModule().Attr(Name); }

    // A global of "__main__" as a variant.
    TPyVariant Value(const char *Name)
    {
        // ToVariant gives no value for objects with no variant form, such as a list; the test is
        // marked failed with the name, and the default TPyVariant (the form None takes) is
        // returned, so a caller's std::get of another type throws and GoogleTest reports it.
        const std::optional<TPyVariant> value = Global(Name).ToVariant();
        EXPECT_TRUE(value.has_value()) << Name;
        return value.value_or(TPyVariant{});
    }

    // SetUp asserts it was created because Options builds the engine's home path from it; it is
    // removed when the fixture is destroyed.
    QTemporaryDir FDir;
    // Handed to the engine by pointer in Options, so it must outlive Engine; being declared
    // earlier, it is destroyed later.
    TPythonOutput Output;
    // Lines from the sink in arrival order; tests compare the whole vector or only its last line.
    std::vector<std::string> Sunk;
    // Held by pointer so a test can replace the engine with one built from other options.
    std::unique_ptr<TPythonEngine> Engine;
};

// Reads the interpreter's startup flags from inside a script, so the check is on what CPython
// actually applied.
TEST_F(PythonEngineTest, StartsIsolatedWithoutUserSite)
{
    EXPECT_TRUE(Engine->Initialized());
    // Current() names the running engine; after Free it is null, as
    // FreeAndStartAgainGivesAFreshInterpreter checks.
    EXPECT_EQ(TPythonEngine::Current(), Engine.get());
    // The flags are ints in Python, so they come back as int64 values; the version is formatted
    // from version_info[:2], e.g. (3, 11) gives "3.11".
    Exec("import sys\n"
         "version = '%d.%d' % sys.version_info[:2]\n"
         "no_user_site = sys.flags.no_user_site\n"
         "isolated = sys.flags.isolated\n"
         "utf8 = sys.flags.utf8_mode\n");
    EXPECT_EQ(std::get<std::string>(Value("version")), "3.11");
    EXPECT_EQ(std::get<std::int64_t>(Value("no_user_site")), 1);
    EXPECT_EQ(std::get<std::int64_t>(Value("isolated")), 1);
    EXPECT_EQ(std::get<std::int64_t>(Value("utf8")), 1);
}

// The C-level handler of a signal, as the kernel sees it.
void *SignalHandler(int Signal)
{
    // Zero-initialised so the query below fills a clean struct.
    struct sigaction action
    {
    };
    ::sigaction(Signal, nullptr, &action);
    // With a null new action sigaction only reports the current one; the handler is compared as a
    // pointer, so SIG_DFL, SIG_IGN and real functions all compare directly.
    return reinterpret_cast<void *>(action.sa_handler);
}

// Empty on purpose: only its address matters, as a handler that no runtime installs by itself.
void MarkSigInt(int) {}

TEST_F(PythonEngineTest, CtrlCStaysWithTheProgram)
{
    // The interpreter from SetUp is ended first so the program's own SIGINT handler can be in
    // place before Python starts, as a host would have it.
    Engine->Free();
    struct sigaction mine
    {
    };
    mine.sa_handler = &MarkSigInt;
    struct sigaction previous
    {
    };
    // The handler in place before this test is kept in previous so it can be put back and then
    // used for the second round.
    ASSERT_EQ(::sigaction(SIGINT, &mine, &previous), 0);
    // Snapshot of SIGINT, SIGTERM and SIGPIPE before the engine starts; each must read the same
    // after start, after the imports and after Free.
    const std::vector<std::pair<int, void *>> before = {{SIGINT, SignalHandler(SIGINT)},
                                                        {SIGTERM, SignalHandler(SIGTERM)},
                                                        {SIGPIPE, SignalHandler(SIGPIPE)}};
    // Starting the engine must not replace any of the three handlers taken above.
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    // Scripts import signal themselves (and many modules do it for them).
    Exec("import signal, subprocess, asyncio");
    // The modules imported just above touch signals themselves, so this loop checks the engine
    // kept them off the process-wide handlers.
    for (const auto &[signal, handler] : before)
        EXPECT_EQ(SignalHandler(signal), handler) << signal;
    // Ending the interpreter must not put back handlers of its own either.
    Engine->Free();
    for (const auto &[signal, handler] : before)
        EXPECT_EQ(SignalHandler(signal), handler) << signal;
    ::sigaction(SIGINT, &previous, nullptr);

    // The same with no handler of the program's own.
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    // SIGINT now holds previous again, with no handler of the program's own.
    Exec("import signal");
    // Importing signal must leave whatever the program had, not install a handler of the
    // interpreter's.
    EXPECT_EQ(SignalHandler(SIGINT), reinterpret_cast<void *>(previous.sa_handler));
}

// Each module named is a shared library of the standard library, so the import fails unless the C
// API symbols are visible to it.
TEST_F(PythonEngineTest, ExtensionModulesOfTheStandardLibraryLoad)
{
    // These live in lib-dynload and take the C API from the global symbol scope.
    Exec("import ctypes, mmap, json, _posixshmem\nok = json.loads('[1]')[0]");
    // json.loads('[1]')[0] is 1, proving the loaded modules also run.
    EXPECT_EQ(std::get<std::int64_t>(Value("ok")), 1);
}

struct TErrorCase
{
    // Used as the test name suffix by the name generator below, so it must hold only letters,
    // digits or underscores.
    const char *Name;
    const char *Source;
    // Compared exactly with TPyResult::ExceptionType, the bare class name without module.
    const char *ExceptionType;
    // Matched against the error text after its last newline and against the last line the sink
    // received.
    const char *LastLine; // the traceback's last line
};

// Prints only the case name in failure output, since the source may span several lines.
void PrintTo(const TErrorCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// Each case gets the full PythonEngineTest setup, so every script runs in a freshly started
// engine.
class PythonErrorTest : public PythonEngineTest, public ::testing::WithParamInterface<TErrorCase>
{
};

TEST_P(PythonErrorTest, ComesBackAsTextAndTheProgramGoesOn)
{
    const TErrorCase &c = GetParam();
    // The result is checked as data; a failing script must not end the test or the process.
    const TPyResult result = Engine->ExecString(c.Source);
    EXPECT_FALSE(result.Ok);
    EXPECT_EQ(result.ExceptionType, c.ExceptionType);
    // If Error held no newline, rfind gives npos and npos + 1 wraps to 0, so the whole text is
    // compared.
    const std::string last = result.Error.substr(result.Error.rfind('\n') + 1);
    EXPECT_EQ(last, c.LastLine) << result.Error;
    // The error is what the script's author sees in the output pane too.
    ASSERT_FALSE(Sunk.empty());
    // The same last line reaching the sink shows the traceback is also written to the output.
    EXPECT_EQ(Sunk.back(), c.LastLine);
    // Nothing ended: the same engine runs the next script.
    EXPECT_TRUE(Engine->Initialized());
    // A follow-up run in the same engine proves the failure left nothing pending.
    Exec("after = 1");
    EXPECT_EQ(std::get<std::int64_t>(Value("after")), 1);
}

// SystemExit, whether raised or through sys.exit, comes back as an ordinary failed result of type
// SystemExit with its argument in the last line, e.g. "SystemExit: 3".
INSTANTIATE_TEST_SUITE_P(
    Scripts, PythonErrorTest,
    ::testing::Values(TErrorCase{"Syntax", "x = (", "SyntaxError", "SyntaxError: '(' was never closed"},
                      TErrorCase{"Raise", "def f():\n    raise ValueError('boom')\nf()", "ValueError",
                                 "ValueError: boom"},
                      TErrorCase{"SystemExit", "raise SystemExit(3)", "SystemExit", "SystemExit: 3"},
                      TErrorCase{"SysExit", "import sys\nsys.exit('bye')", "SystemExit", "SystemExit: bye"}),
    [](const ::testing::TestParamInfo<TErrorCase> &Info) { return std::string(Info.param.Name); });

// The error text is a full CPython traceback, not only the final exception line.
TEST_F(PythonEngineTest, TracebackNamesTheFailingLine)
{
    const TPyResult result = Engine->ExecString("a = 1\nb = a / 0\n");
    EXPECT_EQ(result.ExceptionType, "ZeroDivisionError");
    EXPECT_TRUE(Contains(result.Error, "Traceback (most recent call last):")) << result.Error;
    // Source passed to ExecString is compiled under the file name "<string>", so line numbers
    // refer to the script text itself.
    EXPECT_TRUE(Contains(result.Error, "File \"<string>\", line 2, in <module>")) << result.Error;
}

TEST_F(PythonEngineTest, SourceWithANulByteIsRefused)
{
    // The explicit length 11 keeps the NUL: "a = 1" (5) plus the NUL (1) plus "b = 2" (5); the
    // char* constructor alone would stop after "a = 1".
    const TPyResult result = Engine->ExecString(std::string("a = 1\0b = 2", 11));
    EXPECT_FALSE(result.Ok);
    // The whole text is refused before running, so not even the part before the NUL is executed.
    EXPECT_EQ(result.ExceptionType, "ValueError");
    EXPECT_FALSE(Global("a").IsValid());
}

TEST_F(PythonEngineTest, PrintedTextReachesTheSink)
{
    // stdout and stderr both feed the sink, split at newlines; the last print has no newline, so
    // its text stays buffered.
    Exec("import sys\n"
         "print('hello', 42)\n"
         "sys.stderr.write('to stderr\\n')\n"
         "print('ünïcode')\n"
         "print('no end', end='')\n");
    // Only the three finished lines have arrived, each without its newline, with the non-ASCII
    // text intact as UTF-8.
    EXPECT_EQ(Sunk, (std::vector<std::string>{"hello 42", "to stderr", "ünïcode"}));
    // The unfinished line is not lost when the engine ends.
    Engine->Free();
    // Free delivers the buffered remainder as a final line.
    EXPECT_EQ(Sunk.back(), "no end");
}

TEST_F(PythonEngineTest, InputDoesNotWaitForAConsole)
{
    // input() gets end of file from stdin and raises EOFError instead of blocking the caller.
    const TPyResult result = Engine->ExecString("input('name? ')");
    EXPECT_EQ(result.ExceptionType, "EOFError");
}

TEST_F(PythonEngineTest, MainNamespaceIsSharedBetweenRuns)
{
    // Both runs share the globals of __main__, so the second sees the first's counter: 41 + 1 =
    // 42.
    Exec("counter = 41");
    Exec("counter += 1");
    EXPECT_EQ(std::get<std::int64_t>(Value("counter")), 42);
}

// --- Variables: Report and Datas ----------------------------------------------------------------

// The plugin manager's way with Report: only dicts are taken, every assignment is announced.
class ReportVariableTest : public PythonEngineTest
{
protected:
    // The base SetUp runs first because NewDict and the variable both need a running engine.
    void SetUp() override
    {
        PythonEngineTest::SetUp();
        // Report starts as an empty dict made by the engine, so a read before any assignment
        // yields a dict.
        Report = Engine->NewDict();
        // Binds the script name Report in __main__; its Value attribute is routed to the three
        // handlers below.
        Variable = std::make_unique<TPythonVariable>(*Engine, "__main__", "Report");
        // Hands the script the host's current Report object on every read.
        Variable->OnGetData = [this] { return Report; };
        // Called on every assignment, whatever the type; it records the event before deciding
        // whether to keep the value.
        Variable->OnSetData = [this](const TPyObject &Value) {
            Events.push_back("set");
            if (Value.IsDict())
                Report = Value;
        };
        // Called after OnSetData for each assignment, giving the order "set" then "change".
        Variable->OnChange = [this] { Events.push_back("change"); };
    }
    void TearDown() override
    {
        // The variable refers to *Engine, so it is destroyed before the base TearDown frees the
        // engine.
        Variable.reset();
        PythonEngineTest::TearDown();
    }

    // The host's handle to the dict last assigned by a script.
    TPyObject Report;
    // Held by pointer so AFreedVariableNoLongerReachesTheHost can destroy it while the engine
    // still runs.
    std::unique_ptr<TPythonVariable> Variable;
    // The sequence of handler calls, in call order.
    std::vector<std::string> Events;
};

TEST_F(ReportVariableTest, AssignedDictIsReadBackItemByItem)
{
    Exec("Report.Value = {'RPM': 5000, 'Gear': 3.5, 'Name': 'Monza', 'PitLimiterOn': True,\n"
         "                'Nothing': None, 'Huge': 2 ** 70, 'Zero': False, 'List': [1, 2]}");
    // One assignment gives exactly one "set" followed by one "change".
    EXPECT_EQ(Events, (std::vector<std::string>{"set", "change"}));
    ASSERT_TRUE(Report.IsDict());

    // Expected conversions: int to int64, float to double, str to string, True and False stay
    // bool, None becomes the empty variant, and 2 ** 70 exceeds int64 so it comes back as the
    // double 1180591620717411303424.0, exact because it is a power of two.
    const std::vector<std::pair<const char *, TPyVariant>> expected = {
        {"RPM", std::int64_t{5000}},
        {"Gear", 3.5},
        {"Name", std::string("Monza")},
        {"PitLimiterOn", true},
        {"Nothing", TPyVariant{}},
        {"Huge", 1180591620717411303424.0},
        {"Zero", false},
    };
    for (const auto &[key, value] : expected) {
        // DictItem reads the host-held dict by key; ToVariant then converts the item.
        const std::optional<TPyVariant> item = Report.DictItem(key).ToVariant();
        ASSERT_TRUE(item.has_value()) << key;
        EXPECT_EQ(*item, value) << key;
    }
    // A list is no variant; a missing key and a key in the wrong case are no item.
    EXPECT_TRUE(Report.DictItem("List").IsValid());
    EXPECT_FALSE(Report.DictItem("List").ToVariant().has_value());
    EXPECT_FALSE(Report.DictItem("Fuel").IsValid());
    // Dict keys are matched exactly, unlike the attribute name Value, which the next test shows is
    // accepted in any case.
    EXPECT_FALSE(Report.DictItem("rpm").IsValid());
}

TEST_F(ReportVariableTest, EverySpellingOfValueAndEveryAssignmentReachTheHandlers)
{
    // value, VALUE and Value all reach the handlers; the number 5 is offered to OnSetData like any
    // other value.
    Exec("Report.value = {'Gear': 3}\n"
         "same = Report.VALUE is Report.Value\n"
         "Report.Value = 5\n");
    // The number was handed over and announced, but the host kept the dict.
    EXPECT_EQ(Events, (std::vector<std::string>{"set", "change", "set", "change"}));
    // Both spellings return the very same host object, since every read goes through OnGetData.
    EXPECT_EQ(std::get<bool>(Value("same")), true);
    // The setter ignored the number, so Report still holds the dict from the first line.
    EXPECT_EQ(Report.DictItem("Gear").ToVariant(), TPyVariant{std::int64_t{3}});

    // Only the Value attribute exists on the variable object; any other name is an AttributeError.
    const TPyResult other = Engine->ExecString("Report.Other = 1");
    EXPECT_EQ(other.ExceptionType, "AttributeError");
}

TEST_F(ReportVariableTest, ReadingAnEmptyHandleGivesNone)
{
    // With the handle emptied, OnGetData returns an empty object, which the script sees as None.
    Report.Reset();
    Exec("empty = Report.Value is None");
    EXPECT_EQ(std::get<bool>(Value("empty")), true);
}

TEST_F(ReportVariableTest, AFreedVariableNoLongerReachesTheHost)
{
    // Keeps the variable object under a second name that survives the removal of Report.
    Exec("kept = Report");
    // Destroying the variable removes the name from __main__ and cuts the link of any kept
    // reference.
    Variable.reset();
    // The name is gone, and an object a script kept raises instead of calling freed handlers.
    EXPECT_FALSE(Global("Report").IsValid());
    const TPyResult result = Engine->ExecString("kept.Value = {}");
    // The kept object raises RuntimeError instead of calling handlers whose captured this belongs
    // to a destroyed variable.
    EXPECT_EQ(result.ExceptionType, "RuntimeError");
    // No handler ran, neither for the set nor for the change.
    EXPECT_TRUE(Events.empty());
}

TEST_F(PythonEngineTest, VariableMadeBeforeTheEngineStartsAppearsWhenItStarts)
{
    // The new engine is constructed before the old one is destroyed, but it is not started yet, so
    // the single-running-engine rule holds; the old one is freed during the assignment.
    Engine = std::make_unique<TPythonEngine>(Options());
    // Registered while the engine is not yet running; the name is created when Initialize runs.
    TPythonVariable datas(*Engine, "__main__", "Datas");
    int changes = 0;
    datas.OnChange = [&] { ++changes; };
    // Starting the engine creates Datas in __main__ with its handlers attached.
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    Exec("Datas.Value = {'PACKET': 'abc'}");
    // One assignment gives one OnChange call; no setter or getter is set, and the assignment still
    // succeeds.
    EXPECT_EQ(changes, 1);
}

// --- Host modules ------------------------------------------------------------------------------

TEST_F(PythonEngineTest, HostModuleFunctionsReceiveTheirArguments)
{
    // Filled by the Log handler only when its arguments parse.
    std::vector<std::string> logged;
    std::vector<std::pair<int, std::string>> patterns;
    // Makes an importable module named utils for this engine; it lives until the end of the test
    // body.
    TPythonModule utils(*Engine, "utils");
    utils.AddMethod(
        "Log",
        [&](TPyArgs &Args) {
            const char *text = nullptr;
            // The format uses the letters of CPython's argument parsing: s is one str as UTF-8
            // text and the part after the colon names the function in error messages; on a
            // mismatch Parse sets a TypeError and the handler returns false.
            if (!Args.Parse("s:Log", &text))
                return false;
            // The text is copied into a std::string at once, so the handler keeps nothing that
            // points into the Python object.
            logged.emplace_back(text);
            return true;
        },
        "Log(string)");
    utils.AddMethod(
        "SetPattern",
        [&](TPyArgs &Args) {
            int id = 0;
            const char *pattern = nullptr;
            // "is" takes an int then a str, in that order.
            if (!Args.Parse("is:SetPattern", &id, &pattern))
                return false;
            patterns.emplace_back(id, pattern);
            return true;
        },
        "SetPattern(int, string)");

    // A handler that returns true gives None to the script, and the third argument of AddMethod
    // becomes the function's __doc__.
    Exec("import utils\n"
         "r1 = utils.Log('Grüße')\n"
         "r2 = utils.SetPattern(3, '$01 ? $02')\n"
         "nothing = r1 is None and r2 is None\n"
         "doc = utils.SetPattern.__doc__\n");
    // The UTF-8 text reaches the handler unchanged.
    EXPECT_EQ(logged, (std::vector<std::string>{"Grüße"}));
    EXPECT_EQ(patterns, (std::vector<std::pair<int, std::string>>{{3, "$01 ? $02"}}));
    EXPECT_EQ(std::get<bool>(Value("nothing")), true);
    EXPECT_EQ(std::get<std::string>(Value("doc")), "SetPattern(int, string)");

    // Arguments that do not fit the format raise in the script; the handler stores nothing.
    const TPyResult wrong = Engine->ExecString("utils.SetPattern('x', 3)");
    // 'x' where i expects an int fails the parse, which raises TypeError in the script.
    EXPECT_EQ(wrong.ExceptionType, "TypeError");
    const TPyResult missing = Engine->ExecString("utils.Log()");
    // A missing argument fails the parse the same way.
    EXPECT_EQ(missing.ExceptionType, "TypeError");
    // Failed parses returned before emplace_back, so each list still holds only the first call.
    EXPECT_EQ(patterns.size(), 1u);
    EXPECT_EQ(logged.size(), 1u);
}

TEST_F(PythonEngineTest, AFailingHostFunctionRaisesItsText)
{
    TPythonModule utils(*Engine, "utils");
    utils.AddMethod(
        "Refuse",
        [](TPyArgs &Args) {
            // The text given to SetError becomes the message of the exception the script sees.
            Args.SetError("refused by the host");
            return false;
        },
        "");
    utils.AddMethod(
        "Throw", [](TPyArgs &) -> bool { throw std::runtime_error("host threw"); }, "");
    const TPyResult refused = Engine->ExecString("import utils\nutils.Refuse()");
    // A handler's refusal surfaces as RuntimeError.
    EXPECT_EQ(refused.ExceptionType, "RuntimeError");
    EXPECT_TRUE(Contains(refused.Error, "RuntimeError: refused by the host")) << refused.Error;
    // A C++ exception never crosses the interpreter.
    const TPyResult thrown = Engine->ExecString("utils.Throw()");
    // The C++ exception becomes a Python RuntimeError carrying what(), and the run ends as a
    // normal failed result.
    EXPECT_TRUE(Contains(thrown.Error, "RuntimeError: host threw")) << thrown.Error;
}

// --- Host object --------------------------------------------------------------------------------

TEST_F(PythonEngineTest, WrappedHostObjectIsReadChangedAndCalledByReference)
{
    // Local host state the wrapper's callbacks capture by reference, so script changes land here
    // directly.
    struct THost
    {
        std::string Caption = "XQZ";
        // Counts successful Add calls, showing refused or failed calls do not reach the host.
        int Calls = 0;
    } host;
    // The module that carries the wrapped object to scripts.
    TPythonModule plugins(*Engine, "plugins");
    // Wraps host members under the class name given; held by pointer so the test can destroy it
    // while the script still holds the object.
    auto wrapper = std::make_unique<TPyObjectWrapper>(*Engine, "TMainForm");
    // A property with getter and setter; the setter reports a refusal through its Error text and a
    // false return.
    wrapper->AddProperty(
        "Caption", [&] { return TPyVariant{host.Caption}; },
        [&](const TPyVariant &Value, std::string &Error) {
            // Only a string is accepted; the script sees the refusal as ValueError, as the table
            // below checks for 12.
            if (!std::holds_alternative<std::string>(Value)) {
                Error = "Caption takes text";
                return false;
            }
            host.Caption = std::get<std::string>(Value);
            return true;
        });
    // A property with no setter: assigning it raises AttributeError.
    wrapper->AddProperty("Version", [] { return TPyVariant{std::int64_t{2}}; });
    wrapper->AddMethod(
        "Add",
        [&](TPyArgs &Args, TPyVariant &Result) {
            int a = 0;
            int b = 0;
            if (!Args.Parse("ii:Add", &a, &b))
                return false;
            ++host.Calls;
            // The int sum is widened to int64 for the variant: 2 + 3 gives 5.
            Result = std::int64_t{a + b};
            return true;
        },
        "Add(int, int)");
    // Wrap gives the Python object for the wrapper, and SetVar stores it as plugins.MainForm,
    // returning false on failure.
    ASSERT_TRUE(plugins.SetVar("MainForm", wrapper->Wrap()));

    // Reads, writes and calls go straight to the host state: the assignment changes host.Caption
    // itself, not a copy.
    Exec("import plugins\n"
         "form = plugins.MainForm\n"
         "before = form.Caption\n"
         "form.Caption = 'Renamed'\n"
         "total = form.Add(2, 3)\n"
         "version = form.Version\n"
         "names = sorted(dir(form))\n"
         "listed = ','.join(names)\n");
    EXPECT_EQ(std::get<std::string>(Value("before")), "XQZ");
    EXPECT_EQ(host.Caption, "Renamed");
    EXPECT_EQ(std::get<std::int64_t>(Value("total")), 5);
    EXPECT_EQ(host.Calls, 1);
    EXPECT_EQ(std::get<std::int64_t>(Value("version")), 2);
    // dir() lists exactly the three members registered, here sorted and joined.
    EXPECT_EQ(std::get<std::string>(Value("listed")), "Add,Caption,Version");

    // Each refused access paired with the exception class it raises; a list has no variant form,
    // so it is refused with TypeError before the setter is asked.
    const std::vector<std::pair<const char *, const char *>> refused = {
        {"form.Version = 3", "AttributeError"},
        {"form.Missing", "AttributeError"},
        {"form.Caption = 12", "ValueError"},
        {"form.Caption = [1]", "TypeError"},
    };
    for (const auto &[source, type] : refused)
        EXPECT_EQ(Engine->ExecString(source).ExceptionType, type) << source;
    // None of the refused assignments reached the host.
    EXPECT_EQ(host.Caption, "Renamed");

    // Once the wrapper is gone, the script's object no longer reaches the host.
    wrapper.reset();
    // Destroying the wrapper cuts every script reference to it: reads and writes both raise
    // RuntimeError.
    EXPECT_EQ(Engine->ExecString("form.Caption").ExceptionType, "RuntimeError");
    EXPECT_EQ(Engine->ExecString("form.Caption = 'x'").ExceptionType, "RuntimeError");
    // The write after the wrapper's destruction did not touch the host.
    EXPECT_EQ(host.Caption, "Renamed");
}

// --- Compiled code ------------------------------------------------------------------------------

TEST_F(PythonEngineTest, CachedCodeRunsAgainWithoutCompiling)
{
    // This first run compiles too, so the count is taken after it.
    Exec("ticks = 0");
    const std::uint64_t compiles = Engine->CompileCount();
    // The cache keys compiled code by script text and runs it in the given engine.
    TPyCodeCache cache;
    const std::string tick = "ticks += 1";
    // The same text run 100 times is compiled only on the first run.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(cache.Exec(*Engine, tick).Ok);
    EXPECT_EQ(std::get<std::int64_t>(Value("ticks")), 100);
    // Exactly one compile for all 100 runs.
    EXPECT_EQ(Engine->CompileCount(), compiles + 1);

    // A new script text is compiled once.
    ASSERT_TRUE(cache.Exec(*Engine, "ticks += 10").Ok);
    ASSERT_TRUE(cache.Exec(*Engine, "ticks += 10").Ok);
    // One more compile for the second text, whose second run reuses it.
    EXPECT_EQ(Engine->CompileCount(), compiles + 2);
    // 100 from the loop plus 10 + 10 gives 120.
    EXPECT_EQ(std::get<std::int64_t>(Value("ticks")), 120);

    // Code of an ended interpreter is not run: the next engine compiles it again.
    Engine->Free();
    // A new interpreter is started; the cache still holds code compiled by the old one.
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    // The count is read again after the restart.
    const std::uint64_t restarted = Engine->CompileCount();
    Exec("ticks = 0");
    ASSERT_TRUE(cache.Exec(*Engine, "ticks += 10").Ok);
    // Two compiles: one for "ticks = 0" and one because the cached code of the ended interpreter
    // was compiled anew instead of run.
    EXPECT_EQ(Engine->CompileCount(), restarted + 2);
    // 0 + 10 gives 10, so the recompiled code ran once in the new interpreter.
    EXPECT_EQ(std::get<std::int64_t>(Value("ticks")), 10);
}

TEST_F(PythonEngineTest, ACachedScriptThatRaisesReportsEachRun)
{
    TPyCodeCache cache;
    const std::uint64_t compiles = Engine->CompileCount();
    // Compilation succeeds; only the run fails with NameError.
    EXPECT_EQ(cache.Exec(*Engine, "missing_name").ExceptionType, "NameError");
    EXPECT_EQ(cache.Exec(*Engine, "missing_name").ExceptionType, "NameError");
    // A run that raises keeps its compiled code, so the second run does not compile again.
    EXPECT_EQ(Engine->CompileCount(), compiles + 1);
}

// --- Late-bound reads ---------------------------------------------------------------------------

TEST_F(PythonEngineTest, PluginInfoAttributesReadAsText)
{
    // The class stands in __main__ like a plugin's metadata, with a None, a float and non-ASCII
    // text among its attributes.
    Exec("class PluginInfo:\n"
         "    Name = 'Game A'\n"
         "    PluginType = 'telemetry'\n"
         "    Author = None\n"
         "    Version = 1.5\n"
         "    Description = 'Ä game'\n");
    const TPyObject info = Engine->MainModule().Attr("PluginInfo");
    ASSERT_TRUE(info.IsValid());
    // ToText gives the str() of a value: None reads as "None" and 1.5 as "1.5".
    const std::vector<std::pair<const char *, const char *>> expected = {{"Name", "Game A"},
                                                                         {"PluginType", "telemetry"},
                                                                         {"Author", "None"},
                                                                         {"Version", "1.5"},
                                                                         {"Description", "Ä game"}};
    for (const auto &[name, text] : expected)
        EXPECT_EQ(info.Attr(name).ToText(), std::optional<std::string>(text)) << name;

    std::string error;
    // With an error out-parameter, a missing attribute gives an invalid handle and the Python
    // error text.
    EXPECT_FALSE(info.Attr("Homepage", &error).IsValid());
    EXPECT_TRUE(Contains(error, "AttributeError")) << error;

    Exec("del PluginInfo");
    // Once the name is deleted the lookup comes back invalid.
    EXPECT_FALSE(Engine->MainModule().Attr("PluginInfo").IsValid());
}

TEST_F(PythonEngineTest, AnAttributeWhoseTextRaisesHasNoText)
{
    // str() of this object always raises.
    Exec("class Bad:\n    def __str__(self):\n        raise ValueError('no')\nbad = Bad()");
    // ToText turns the raised exception into no value instead of an error return.
    EXPECT_FALSE(Global("bad").ToText().has_value());
    // The error did not stay pending.
    Exec("fine = 1");
}

// --- End of the interpreter ---------------------------------------------------------------------

TEST_F(PythonEngineTest, FreeAndStartAgainGivesAFreshInterpreter)
{
    // Marks both the sys module and __main__, so the check after restart covers interpreter-wide
    // state as well as globals.
    Exec("import sys\nsys.marker = 'old'\nleft_over = 1");
    // A handle taken from the interpreter that is about to end.
    TPyObject old = Global("left_over");
    Engine->Free();
    EXPECT_FALSE(Engine->Initialized());
    // No thread remained, so the interpreter was finalised rather than kept.
    EXPECT_FALSE(Engine->LastFreeKeptInterpreter());
    // After Free no engine is current.
    EXPECT_EQ(TPythonEngine::Current(), nullptr);
    // A handle of the ended interpreter reads as empty and is released without touching it.
    EXPECT_FALSE(old.IsValid());
    // Running code on a freed engine fails instead of starting the interpreter again.
    EXPECT_EQ(Engine->ExecString("x = 1").Ok, false);

    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    // Neither sys.marker nor left_over survived, so the new start gave a new interpreter.
    Exec("import sys\nfresh = not hasattr(sys, 'marker') and 'left_over' not in globals()");
    EXPECT_EQ(std::get<bool>(Value("fresh")), true);
}

TEST_F(PythonEngineTest, OnlyOneEngineRunsAtATime)
{
    // Same options as the running engine; only the running one counts.
    TPythonEngine second(Options());
    EXPECT_FALSE(second.Initialize());
    // The exact refusal text, while the first engine keeps running.
    EXPECT_EQ(second.LastError(), "Another Python engine is running");
    EXPECT_TRUE(Engine->Initialized());
}

TEST_F(PythonEngineTest, FreeDoesNotHangOnAThreadThatNeverEnds)
{
    // A wait of 0 for threads at Free; the engine from SetUp is freed during the assignment,
    // before this one starts.
    Engine = std::make_unique<TPythonEngine>(Options(0));
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    // A non-daemon thread: Py_FinalizeEx alone would wait for it for ever.
    Exec("import sys, threading\n"
         "sys.xqz_gate = threading.Event()\n"
         "sys.xqz_thread = threading.Thread(target=sys.xqz_gate.wait)\n"
         "sys.xqz_thread.start()\n"
         "before = 1\n");
    // The thread is waiting on an event no one sets, so the interpreter cannot be finalised here.
    Engine->Free();
    // The interpreter is kept instead, while the engine reports itself stopped.
    EXPECT_TRUE(Engine->LastFreeKeptInterpreter());
    EXPECT_FALSE(Engine->Initialized());

    // The kept interpreter serves the next start, with an empty main module.
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    // The thread and its event are stored on sys so they survive the clearing of __main__; setting
    // the event lets the thread end and join returns.
    Exec("emptied = 'before' not in globals()\n"
         "import sys\n"
         "sys.xqz_gate.set()\n"
         "sys.xqz_thread.join()\n"
         "print('still printing')\n");
    // The kept interpreter started with an empty __main__.
    EXPECT_EQ(std::get<bool>(Value("emptied")), true);
    // Output still reaches the sink through the kept interpreter.
    EXPECT_EQ(Sunk.back(), "still printing");

    // With the thread ended, the interpreter is finalised for real.
    Engine->Free();
    // No thread is left, so this Free finalises and keeps nothing.
    EXPECT_FALSE(Engine->LastFreeKeptInterpreter());
    ASSERT_TRUE(Engine->Initialize()) << Engine->LastError();
    Exec("import sys\nfresh = not hasattr(sys, 'xqz_gate')");
    // The new interpreter no longer has the attribute set on sys.
    EXPECT_EQ(std::get<bool>(Value("fresh")), true);
}

TEST_F(PythonEngineTest, FreeLetsAThreadPoolGo)
{
    // Pool workers wait for work until the pool is told to shut down.
    Exec("from concurrent.futures import ThreadPoolExecutor\n"
         "pool = ThreadPoolExecutor(max_workers=2)\n"
         "answer = pool.submit(lambda: 6 * 7).result()\n");
    // The pool ran the call on a worker thread: 6 * 7 gives 42.
    EXPECT_EQ(std::get<std::int64_t>(Value("answer")), 42);
    // The pool's idle worker threads did not cause Free to keep the interpreter.
    Engine->Free();
    EXPECT_FALSE(Engine->LastFreeKeptInterpreter());
}

TEST_F(PythonEngineTest, FreeWaitsForAThreadThatEndsInTime)
{
    // The event is set right after the thread starts, so the thread ends well within the 1000 ms
    // wait of the default options.
    Exec("import threading\n"
         "gate = threading.Event()\n"
         "done = []\n"
         "def work():\n"
         "    gate.wait()\n"
         "    done.append(1)\n"
         "threading.Thread(target=work).start()\n"
         "gate.set()\n");
    Engine->Free();
    // Free waited for the thread and then finalised.
    EXPECT_FALSE(Engine->LastFreeKeptInterpreter());
}

// --- The watchdog ---------------------------------------------------------------------------------

struct THangCase
{
    // Name used as the test name suffix, so it holds only letters and digits.
    const char *Name;
    // A script that, without a limit, would not return for a long time or ever.
    const char *Source;
};

// Prints only the name, since the source spans several lines.
void PrintTo(const THangCase &Case, std::ostream *Out)
{
    *Out << Case.Name;
}

// Each case runs in a freshly started engine from PythonEngineTest.
class ScriptLimitTest : public PythonEngineTest, public ::testing::WithParamInterface<THangCase>
{
};

// Each of these would hold the GUI thread for ever (or for a minute).
TEST_P(ScriptLimitTest, AScriptPastItsLimitIsStoppedAndTheEngineGoesOn)
{
    // Each case gets only 300 ms.
    const THangCase &c = GetParam();
    // The second argument is the run's limit in milliseconds.
    const TPyResult result = Engine->ExecString(c.Source, 300);
    EXPECT_FALSE(result.Ok);
    // Stopped says why the run ended; TimeLimit sets a limit stop apart from a script's own error.
    EXPECT_EQ(result.Stopped, TPyStop::TimeLimit);
    // The stop reaches the script as an exception of type ScriptTimeout.
    EXPECT_EQ(result.ExceptionType, "ScriptTimeout") << result.Error;
    // The message carries the limit in milliseconds, here 300.
    EXPECT_TRUE(Contains(result.Error, "ScriptTimeout: the script ran longer than 300 ms and was stopped"))
        << result.Error;
    // Nothing of the interruption is left for the next scripts, which run as long as they like.
    Exec("import time\n"
         "time.sleep(0.4)\n"
         "count = 0\n"
         "for i in range(200000):\n"
         "    count += 1\n");
    // The sleep of 0.4 s alone exceeds the earlier 300 ms, so a completed run shows no limit was
    // left over; the loop counts to 200000.
    EXPECT_EQ(std::get<std::int64_t>(Value("count")), 200000);
    // A later run with its own limit still succeeds.
    EXPECT_TRUE(Engine->ExecString("after = 1", 5000).Ok);
}

// The cases cover a bytecode loop, blocking calls in C (sleep, event wait, socket and pipe reads,
// select, waiting on a child), scripts that catch the stop or loop in finally or recurse from
// except, and '(a*)*b' against forty 'a' with no 'b', which backtracks inside a single regex call.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptLimitTest,
    ::testing::Values(THangCase{"TightLoop", "while True:\n    pass"},
                      THangCase{"Sleep", "import time\ntime.sleep(60)"},
                      THangCase{"WaitForAnEventNoOneSets", "import threading\nthreading.Event().wait()"},
                      THangCase{"SocketRead", "import socket\n"
                                              "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                              "s.bind(('127.0.0.1', 0))\n"
                                              "s.recv(16)"},
                      THangCase{"PipeRead", "import os\nr, w = os.pipe()\nos.read(r, 1)"},
                      THangCase{"Select", "import select\nselect.select([], [], [], 60)"},
                      THangCase{"ChildProcessWait", "import subprocess\nsubprocess.run(['sleep', '60'])"},
                      THangCase{"CatchesEverythingAndLoopsOn", "while True:\n"
                                                               "    try:\n"
                                                               "        while True:\n"
                                                               "            pass\n"
                                                               "    except BaseException:\n"
                                                               "        pass"},
                      THangCase{"LoopsInFinally", "def f():\n"
                                                  "    try:\n"
                                                  "        while True:\n"
                                                  "            pass\n"
                                                  "    finally:\n"
                                                  "        while True:\n"
                                                  "            pass\n"
                                                  "f()"},
                      THangCase{"CatchesInARecursion", "def f():\n"
                                                       "    try:\n"
                                                       "        while True:\n"
                                                       "            pass\n"
                                                       "    except BaseException:\n"
                                                       "        f()\n"
                                                       "f()"},
                      THangCase{"RegexBacktracking", "import re\nre.match('(a*)*b', 'a' * 40)"}),
    [](const ::testing::TestParamInfo<THangCase> &Info) { return std::string(Info.param.Name); });

TEST_F(PythonEngineTest, ALimitCoversHostWorkAndNestedRunsKeepTheEarliestDeadline)
{
    // Within its limit a script is left alone.
    const TPyResult quick = Engine->ExecString("import time\ntime.sleep(0.05)\ndone = 1", 5000);
    EXPECT_TRUE(quick.Ok) << quick.Error;
    // A run that ends in time reports no stop.
    EXPECT_EQ(quick.Stopped, TPyStop::None);

    // A script's own error is no stop.
    EXPECT_EQ(Engine->ExecString("raise KeyError(1)", 5000).Stopped, TPyStop::None);

    // The enclosing limit is shorter: it stops the run inside it, whose own limit is none.
    {
        // A scoped limit of 300 ms around host work; it covers any run made while it exists.
        const TPyTimeLimit outer(300);
        // No limit of its own, so only the enclosing 300 ms can stop it.
        const TPyResult inner = Engine->ExecString("while True:\n    pass");
        EXPECT_EQ(inner.Stopped, TPyStop::TimeLimit);
        // The enclosing limit reports that it ran out.
        EXPECT_TRUE(outer.Expired());
    }
    // The run inside has the shorter limit: only it is stopped, the enclosing work goes on.
    {
        // A long enclosing limit, with a shorter limit on the run inside.
        const TPyTimeLimit outer(60000);
        const TPyResult inner = Engine->ExecString("while True:\n    pass", 300);
        // The inner 300 ms ran out first and stopped the inner run.
        EXPECT_EQ(inner.Stopped, TPyStop::TimeLimit);
        // The inner stop does not expire the enclosing limit.
        EXPECT_FALSE(outer.Expired());
        // 0.4 s of script work after the inner stop still runs under the 60000 ms limit.
        Exec("import time\ntime.sleep(0.4)\nouter_goes_on = 1");
        EXPECT_FALSE(outer.Expired());
    }

    // Host code that reads a script's object runs the script's code (str() here) under the limit.
    Exec("class Endless:\n"
         "    def __str__(self):\n"
         "        while True:\n"
         "            pass\n"
         "endless = Endless()\n");
    // The object is taken before any limit exists.
    const TPyObject endless = Global("endless");
    {
        // The limit covers host code as well, including the script code that str() runs.
        const TPyTimeLimit limit(300);
        // The endless __str__ was stopped, so there is no text.
        EXPECT_FALSE(endless.ToText().has_value());
        // The limit around the host call is the one that ran out.
        EXPECT_TRUE(limit.Expired());
    }
}

// --- Failures that poison the process run in a child process ------------------------------------

constexpr const char *ChildFlag = "XQZ_PYBRIDGE_CHILD";

// The flag is set only in the environment given to the child by RunThisTestInAChild, so the child
// runs the body and the parent delegates.
bool InChild()
{
    return qEnvironmentVariableIsSet(ChildFlag);
}

// Runs the calling test alone in a fresh copy of this test program.
void RunThisTestInAChild()
{
    // The name of the test that is running, so the child runs only it.
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // e.g. "--gtest_filter=PythonEngineStart.ABadLibraryFailsClearlyAndTheProgramGoesOn".
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child inherits the whole environment plus the flag.
    environment.insert(QString::fromLatin1(ChildFlag), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Both output streams are merged so the failure message can show all of the child's output.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child is this very test program.
    child.start(QCoreApplication::applicationFilePath(), {filter});
    // Up to 120000 ms, two minutes; a child still running when QProcess is destroyed is killed.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    // A child that died from a signal gives CrashExit, which fails here with its output.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    // The child's test result arrives as its exit code.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Also requires that exactly one test ran, so a filter that matched nothing cannot pass.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A refused call raises PermissionError and the program (this child) lives on; if it is not refused,
// the child ends (or execs false) and the parent sees it fail.
TEST(PythonEngineRefusals, ScriptsCannotEndTheProgram)
{
    // In the parent, the body is delegated to a child and the parent only judges the result.
    if (!InChild())
        return RunThisTestInAChild();
    TPythonOutput output;
    // No fixture here: the engine lives in the child with the stored defaults and an empty home
    // folder.
    TPythonEngine engine({"python38.dll", "3.8", "", &output});
    ASSERT_TRUE(engine.Initialize()) << engine.LastError();
    // Each source paired with the name the refusal message must carry; signal 0 to os.kill targets
    // the process group and a thread's native id is a kernel task id of this process, so both
    // count as the program itself.
    const std::vector<std::pair<const char *, const char *>> refused = {
        {"import os\nos._exit(1)", "os._exit()"},
        {"import posix\nposix._exit(1)", "os._exit()"},
        {"from os import _exit\n_exit(1)", "os._exit()"},
        {"import os\nos.abort()", "os.abort()"},
        {"import os, signal\nos.kill(os.getpid(), signal.SIGTERM)", "os.kill() of the program itself"},
        {"import os, signal\nos.kill(os.getpid(), signal.SIGKILL)", "os.kill() of the program itself"},
        {"import os, signal\nos.kill(0, signal.SIGKILL)", "os.kill() of the program itself"},
        {"import os, signal, threading\nos.kill(threading.get_native_id(), signal.SIGKILL)",
         "os.kill() of the program itself"},
        {"import os, signal\nos.killpg(os.getpgrp(), signal.SIGTERM)",
         "os.killpg() of the program's own group"},
        {"import signal, threading\nsignal.pthread_kill(threading.get_ident(), signal.SIGTERM)",
         "signal.pthread_kill()"},
        {"import signal\nsignal.raise_signal(signal.SIGTERM)", "signal.raise_signal()"},
        {"import signal\nsignal.alarm(1)", "signal.alarm()"},
        {"import signal\nsignal.setitimer(signal.ITIMER_REAL, 0.5)", "signal.setitimer()"},
        {"import os\nos.execv('/bin/false', ['false'])", "os.exec*()"},
        {"import ctypes\nctypes.CDLL(None)._exit(1)", "ctypes access to _exit()"},
        {"import ctypes\nctypes.CDLL(None).exit(1)", "ctypes access to exit()"},
    };
    // Each source runs in the same engine, which must survive every refusal to reach the next one.
    for (const auto &[source, what] : refused) {
        const TPyResult result = engine.ExecString(source);
        EXPECT_EQ(result.ExceptionType, "PermissionError") << source << "\n" << result.Error;
        // The message is the name followed by a fixed text, e.g. "os.abort() would end the program
        // and is refused in plugins".
        EXPECT_TRUE(
            Contains(result.Error, std::string(what) + " would end the program and is refused in plugins"))
            << result.Error;
    }
    // sys.exit(), exit() and quit() end only the script, as they always did here.
    for (const char *source : {"import sys\nsys.exit(3)", "exit(3)", "quit(3)"})
        EXPECT_EQ(engine.ExecString(source).ExceptionType, "SystemExit") << source;

    // What does not end the program is left alone: a signal 0 (does the process exist?), a timer
    // cancelled or one whose signal the script handles, a child process that ends itself.
    const TPyResult allowed =
        engine.ExecString("import os, signal, time\n"
                          "os.kill(os.getpid(), 0)\n"
                          "signal.alarm(0)\n"
                          "rang = []\n"
                          "signal.signal(signal.SIGALRM, lambda signum, frame: rang.append(signum))\n"
                          "signal.setitimer(signal.ITIMER_REAL, 0.05)\n"
                          "while not rang:\n"
                          "    time.sleep(0.01)\n"
                          "signal.signal(signal.SIGALRM, signal.SIG_DFL)\n"
                          "pid = os.fork()\n"
                          "if pid == 0:\n"
                          "    os._exit(7)\n"
                          "status = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])\n");
    // The whole allowed script ran through, so none of its calls was refused.
    ASSERT_TRUE(allowed.Ok) << allowed.Error;
    // The forked child ended itself with _exit(7); os.waitstatus_to_exitcode turns the wait status
    // back into 7.
    EXPECT_EQ(std::get<std::int64_t>(engine.MainModule().Attr("status").ToVariant().value()), 7);
}

TEST(PythonEngineRefusals, AtTheEndOfTheProgramEveryScriptIsStopped)
{
    // The stop is process-wide and stays set, so it runs in a child to leave the other tests
    // unaffected.
    if (!InChild())
        return RunThisTestInAChild();
    TPythonOutput output;
    TPythonEngine engine({"python38.dll", "3.8", "", &output});
    // Only the running engine is needed; the stop is called without naming it.
    ASSERT_TRUE(engine.Initialize()) << engine.LastError();
    // From another thread, as the end of the session comes, while a script without a limit loops.
    std::thread stopper([] {
        // Gives the loop time to start before the stop comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Called from another thread, while the script holds the calling thread.
        StopPythonScripts();
    });
    // No limit of its own, so only the stop can end this loop.
    const TPyResult running = engine.ExecString("while True:\n    pass");
    // Joined before the checks, so the stopper has finished either way.
    stopper.join();
    // ProgramEnding sets this stop apart from a time limit.
    EXPECT_EQ(running.Stopped, TPyStop::ProgramEnding);
    // Still of type ScriptTimeout, with the reason in the message.
    EXPECT_TRUE(Contains(running.Error, "ScriptTimeout: the program is ending")) << running.Error;
    // The stopping state stays set after the stopped run.
    EXPECT_TRUE(PythonScriptsStopping());
    // Any later script is stopped at its first step.
    const TPyResult later = engine.ExecString("import time\ntime.sleep(60)");
    // A new run is stopped too, before its 60 s sleep could finish.
    EXPECT_EQ(later.Stopped, TPyStop::ProgramEnding);
}

TEST(PythonEngineStart, ABadLibraryFailsClearlyAndTheProgramGoesOn)
{
    // Library loads change the process, so the failures run in a child.
    if (!InChild())
        return RunThisTestInAChild();
    TPythonOutput output;
    TPythonEngine missing({"libpython-nowhere.so.9", "3.11", "", &output});
    // Initialize fails and reports the failure through LastError.
    EXPECT_FALSE(missing.Initialize());
    EXPECT_FALSE(missing.Initialized());
    // The message names the file exactly as given, followed by the loader's own reason.
    EXPECT_TRUE(
        Contains(missing.LastError(), "Unable to load the Python library \"libpython-nowhere.so.9\": "))
        << missing.LastError();
    // An engine that did not start refuses work instead of running it.
    EXPECT_FALSE(missing.ExecString("x = 1").Ok);
    // Without a running interpreter there is no main module.
    EXPECT_FALSE(missing.MainModule().IsValid());

    // A library that loads but lacks the Py_GetVersion symbol is rejected by name.
    TPythonEngine notPython({"libc.so.6", "3.11", "", &output});
    EXPECT_FALSE(notPython.Initialize());
    // The message names the missing symbol.
    EXPECT_TRUE(Contains(notPython.LastError(), "is not a Python runtime: it lacks Py_GetVersion"))
        << notPython.LastError();

    // The library does load, and its 3.11 is compared with the 3.9 required.
    TPythonEngine wrongVersion({"libpython3.11.so.1.0", "3.9", "", &output});
    EXPECT_FALSE(wrongVersion.Initialize());
    // The message names both versions.
    EXPECT_TRUE(Contains(wrongVersion.LastError(), "is version 3.11; version 3.9 is required"))
        << wrongVersion.LastError();

    // A library that could not be loaded spoils nothing: the right one still starts.
    TPythonEngine system({"python38.dll", "3.8", "", &output});
    // After three failed loads the system runtime still starts.
    ASSERT_TRUE(system.Initialize()) << system.LastError();
    EXPECT_TRUE(system.ExecString("x = 1").Ok);
}

TEST(PythonEngineStart, AFailedStartIsReportedAndNotTriedAgain)
{
    // A failed interpreter start lasts for the process, so this runs in a child.
    if (!InChild())
        return RunThisTestInAChild();
    // A "python" folder without a standard library: CPython cannot start from it.
    QTemporaryDir dir;
    // Only the empty folder is created, with no standard library in it.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("python")));
    // Passed as the engine's home folder.
    const std::string home = (dir.path() + QStringLiteral("/python")).toStdString();
    TPythonOutput output;
    TPythonEngine broken({"python38.dll", "3.8", home, &output});
    // The start fails, and LastError keeps the reason.
    EXPECT_FALSE(broken.Initialize());
    // Kept to check that later starts report this same failure.
    const std::string first = broken.LastError();
    EXPECT_TRUE(Contains(first, "The Python interpreter did not start: ")) << first;

    // Any later start in this process gets the first failure back, without a second attempt.
    TPythonEngine healthy({"python38.dll", "3.8", "", &output});
    // A healthy configuration in the same process is refused too.
    EXPECT_FALSE(healthy.Initialize());
    // It carries the first failure's text rather than a new reason.
    EXPECT_TRUE(Contains(healthy.LastError(), first)) << healthy.LastError();
    // And it says that only a restart of the program can start an interpreter again.
    EXPECT_TRUE(Contains(healthy.LastError(), "cannot be started again until the program restarts"));
    // The broken engine is refused again as well.
    EXPECT_FALSE(broken.Initialize());
    // Running code on an engine that never started fails.
    EXPECT_FALSE(healthy.ExecString("x = 1").Ok);
}

} // namespace
