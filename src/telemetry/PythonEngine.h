#pragma once
// The embedded Python engine: the system's libpython, loaded at run time, with one interpreter for
// the whole process. This header is the program's whole view of it and stays free of Qt and of the
// Python headers.
//
// How the C API is reached: libpython is opened with dlopen(RTLD_NOW | RTLD_GLOBAL) and every
// function and object of the C API that the bridge uses is looked up once with dlsym into a table
// of pointers (PyApi.h). The program itself never links libpython, so it starts, and runs without
// plugins, on a machine that lacks it. RTLD_GLOBAL is needed because the standard library's
// extension modules (lib-dynload) take the C API from the global symbol scope. The table is typed
// from the headers the program is built with, and structures such as PyConfig differ between
// Python versions, so the runtime must have the major.minor version of those headers (checked
// before anything else is called).
//
// Life of the interpreter: Initialize starts it with an isolated configuration (no signal
// handlers, no user site folder, environment ignored, UTF-8 mode, never Py_Initialize) and
// releases the interpreter lock; every call into Python takes the lock around itself. A failed
// start leaves CPython unable to start again in this process, so it is remembered and reported to
// every later engine instead of being tried again. Free ends the interpreter with Py_FinalizeEx,
// which waits for every non-daemon thread a script started: Free first gives those threads
// FreeWaitMs to end. When no other thread is left the interpreter is finalised and the next engine
// starts a fresh one. When threads are still running (daemon or not), finalising would either hang
// or leave them to wake up in a later interpreter with freed thread states, so the interpreter is
// kept instead: its "__main__" is replaced by an empty module and the engine's host modules are
// removed, and the next engine reuses it. Either way Free never hangs.
//
// Every run of Python code on the GUI thread is watched (TPyTimeLimit, ScriptWatchdog.h): a run past
// its limit, or any run once the program is ending, is interrupted. Scripts cannot end the program
// (ExitGuard.h).
//
// Only one engine is current at a time (the plugin manager frees its engine before it creates the
// next one). All calls are meant for the GUI thread; Python code that scripts run on their own
// threads may still reach the host functions, variables and output, which then run on that thread.

#include "telemetry/PyObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TPythonOutput;
class TPyComponent;

// The runtime library and the version an engine asks for, after the stored settings are mapped.
struct TPythonLibrarySpec
{
    std::string FileName;
    std::string Version; // major.minor
    bool operator==(const TPythonLibrarySpec &) const = default;
};

// The library and version this program is built for ("libpython3.11.so.1.0", "3.11").
TPythonLibrarySpec DefaultPythonLibrary();
// Maps the settings Python/DLLFileName and Python/Version to what is loaded here: a Windows
// library name (the stored defaults are "python38.dll" and "3.8"), or no name at all, stands for the
// system default library and version; an empty version stands for the default version.
TPythonLibrarySpec ResolvePythonLibrary(std::string_view DllFileName, std::string_view Version);

struct TPythonEngineOptions
{
    std::string DllFileName; // as stored in the settings, mapped by ResolvePythonLibrary
    std::string Version;
    // The "python" folder next to the program: the library is looked for there first, and the
    // folder is the Python home when it exists.
    std::string LibraryFolder;
    // Receives everything Python writes to sys.stdout and sys.stderr, and the text of errors that
    // scripts raise. Not owned; may be null.
    TPythonOutput *Output = nullptr;
    // How long Free waits for threads that scripts started.
    int FreeWaitMs = 1000;
};

// Why the watchdog stopped a run.
enum class TPyStop
{
    None,
    TimeLimit,     // the run's time limit (or an enclosing one) ran out
    ProgramEnding, // StopPythonScripts: the program is ending
};

// The outcome of running Python code: the error's traceback text (as Python's traceback module
// formats it) and the exception's type name when it raised.
struct TPyResult
{
    bool Ok = true;
    std::string Error;
    std::string ExceptionType;
    TPyStop Stopped = TPyStop::None;
    explicit operator bool() const { return Ok; }
};

// Limits the Python work of the calling thread while it lives: when LimitMs (counted from the
// construction; 0: no limit) runs out, the watchdog interrupts the running script with
// ScriptTimeout, a BaseException that "except Exception" does not catch and that comes back at
// once if the script catches it anyway. A blocking call (time.sleep, a socket read, a wait on a
// lock) is interrupted too; a computation inside one C call that checks for nothing (a huge
// integer power) only when it returns. Limits nest: the earliest deadline counts. Only the thread
// that started the interpreter (the GUI thread) is watched; elsewhere a limit does nothing. See
// ScriptWatchdog.h for how.
class TPyTimeLimit
{
public:
    explicit TPyTimeLimit(int LimitMs);
    ~TPyTimeLimit();
    TPyTimeLimit(const TPyTimeLimit &) = delete;
    TPyTimeLimit &operator=(const TPyTimeLimit &) = delete;

    // The watchdog interrupted the work under this limit (its own deadline or an enclosing one's,
    // or the end of the program).
    bool Expired() const;

private:
    int FToken;
};

// The program is ending: the script running now, and every script started from now on, is
// interrupted at once, whatever its limit. For a handler that must not wait for the GUI thread
// (SIGTERM); safe from any thread. Cannot be taken back.
void StopPythonScripts();
bool PythonScriptsStopping();

// Compiled Python code, run again without compiling.
class TPyCode
{
public:
    bool IsValid() const { return FCode.IsValid(); }
    // The code object.
    const TPyObject &Object() const { return FCode; }

private:
    friend class TPythonEngine;
    TPyObject FCode;
};

class TPythonEngine
{
public:
    explicit TPythonEngine(TPythonEngineOptions Options);
    ~TPythonEngine();
    TPythonEngine(const TPythonEngine &) = delete;
    TPythonEngine &operator=(const TPythonEngine &) = delete;

    // Loads the library and starts the interpreter. False with LastError when the library is
    // missing or of the wrong version, when the interpreter does not start (now or earlier in this
    // process), or when another engine is current.
    bool Initialize();
    bool Initialized() const { return FInitialized; }
    const std::string &LastError() const { return FLastError; }
    // Ends the interpreter (see the top of this file). The engine can be initialised again.
    void Free();
    // How the last Free ended: true when the interpreter had to be kept for running threads.
    bool LastFreeKeptInterpreter() const { return FKeptOnFree; }

    // Runs Source (UTF-8) in the namespace of "__main__", for at most LimitMs (0: no limit; see
    // TPyTimeLimit). An error, SystemExit included, comes back in the result and is written to the
    // output; it never ends the program.
    TPyResult ExecString(std::string_view Source, int LimitMs = 0);
    // Compiles Source (UTF-8 text: a coding declaration in it has been followed already, see
    // DecodeSource) once for Run.
    std::optional<TPyCode> Compile(std::string_view Source, std::string_view FileName,
                                   TPyResult *Error = nullptr);
    // The text of Python source file bytes as Python reads the file: in the encoding its
    // byte-order mark or coding declaration names (UTF-8 without either), the mark dropped. nullopt
    // with the error ("SyntaxError: ..." for a declaration Python refuses, "UnicodeDecodeError: ..."
    // for bytes the encoding does not have) when Python would not read it.
    std::optional<std::string> DecodeSource(std::string_view Bytes, std::string *Error = nullptr);
    // Runs compiled code in the namespace of "__main__", for at most LimitMs (0: no limit).
    TPyResult Run(const TPyCode &Code, int LimitMs = 0);
    // How many times this engine compiled source text.
    std::uint64_t CompileCount() const { return FCompileCount; }

    // The module "__main__", and a new empty dict; empty handles while not initialised.
    TPyObject MainModule();
    TPyObject NewDict();

    // The engine whose interpreter runs, if any.
    static TPythonEngine *Current();

    TPythonOutput *Output() const { return FOptions.Output; }

private:
    friend class TPyComponent;
    void Attach(TPyComponent *Component);
    void Detach(TPyComponent *Component);
    bool Fail(std::string Error);

    TPythonEngineOptions FOptions;
    bool FInitialized = false;
    bool FKeptOnFree = false;
    std::string FLastError;
    std::uint64_t FCompileCount = 0;
    std::vector<TPyComponent *> FComponents;
};

// Runs a script as compiled code, compiling it again only when its text changed or the engine was
// started anew: the telemetry tick runs the same script a thousand times a second.
class TPyCodeCache
{
public:
    TPyResult Exec(TPythonEngine &Engine, std::string_view Source, int LimitMs = 0);
    void Clear();

private:
    std::string FSource;
    TPyCode FCode;
    const TPythonEngine *FEngine = nullptr;
};

// Something that lives in the engine's interpreter (a variable, a host module, an object wrapper):
// it is put in place when the engine starts (or at once when it runs already) and taken away when
// the engine ends. The component may outlive its engine, and the other way round.
class TPyComponent
{
public:
    TPyComponent(const TPyComponent &) = delete;
    TPyComponent &operator=(const TPyComponent &) = delete;

    TPythonEngine *Engine() const { return FEngine; }

protected:
    explicit TPyComponent(TPythonEngine &Engine);
    virtual ~TPyComponent();
    // Call at the end of the derived constructor: installs at once when the engine runs.
    void Attached();
    // Call at the start of the derived destructor: uninstalls while the engine runs.
    void Detaching();
    // Under the interpreter lock. Install returns false (and logs) when the component could not
    // be made; Uninstall forgets what Install made.
    virtual bool Install() = 0;
    virtual void Uninstall() = 0;
    // The module this component registers in sys.modules, if any (dropped from a kept interpreter).
    virtual std::string ModuleName() const { return {}; }

private:
    friend class TPythonEngine;
    TPythonEngine *FEngine;
    bool FInstalled = false;
};
