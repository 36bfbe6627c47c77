// The engine: loading the runtime, starting and ending the interpreter, running code.
#include "telemetry/PythonEngine.h"

#include "telemetry/ExitGuard.h"
#include "telemetry/PyBridge.h"
#include "telemetry/PythonLog.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/ScriptWatchdog.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include <csignal>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pybridge;

namespace {

// The Python half of the bridge, run in its private module next to the trampolines.
constexpr const char *BridgeSource = R"PY(
import io
import signal  # imported here, while the program's SIGINT handler is protected (see TKeepSigInt)
import sys


class Output:
    """sys.stdout and sys.stderr of the embedded engine."""
    __slots__ = ()
    encoding = 'utf-8'
    errors = 'strict'
    closed = False

    def write(self, text):
        if not isinstance(text, str):
            raise TypeError('write() argument must be str, not ' + type(text).__name__)
        _write(text)
        return len(text)

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def flush(self):
        pass

    def isatty(self):
        return False

    def readable(self):
        return False

    def writable(self):
        return True

    def seekable(self):
        return False

    def fileno(self):
        raise io.UnsupportedOperation('fileno')


class Variable:
    """A host variable: its attribute Value (any spelling) reads and assigns through the host."""
    __slots__ = ('_Variable__id', '_Variable__name')

    def __init__(self, vid, name):
        object.__setattr__(self, '_Variable__id', vid)
        object.__setattr__(self, '_Variable__name', name)

    def __getattr__(self, name):
        if name.lower() == 'value':
            return _var_get(object.__getattribute__(self, '_Variable__id'))
        raise AttributeError("'%s' object has no attribute '%s'"
                             % (object.__getattribute__(self, '_Variable__name'), name))

    def __setattr__(self, name, value):
        if name.lower() != 'value':
            raise AttributeError("'%s' object has no attribute '%s'"
                                 % (object.__getattribute__(self, '_Variable__name'), name))
        _var_set(object.__getattribute__(self, '_Variable__id'), value)

    def __dir__(self):
        return ['Value']

    def __repr__(self):
        return '<host variable %s>' % object.__getattribute__(self, '_Variable__name')


class HostObject:
    """An object of the host program, read and changed by reference."""
    __slots__ = ('_HostObject__id', '_HostObject__name')

    def __init__(self, oid, name):
        object.__setattr__(self, '_HostObject__id', oid)
        object.__setattr__(self, '_HostObject__name', name)

    def __getattr__(self, name):
        return _obj_get(object.__getattribute__(self, '_HostObject__id'), name)

    def __setattr__(self, name, value):
        _obj_set(object.__getattribute__(self, '_HostObject__id'), name, value)

    def __dir__(self):
        return _obj_dir(object.__getattribute__(self, '_HostObject__id'))

    def __repr__(self):
        return '<%s host object>' % object.__getattribute__(self, '_HostObject__name')


def redirect():
    sys.stdout = Output()
    sys.stderr = Output()
    # No console to read from: input() ends with EOFError instead of blocking the program.
    sys.stdin = io.StringIO()


def shutdown_threads(wait):
    """Gives the threads scripts started up to wait seconds to end; returns how many still run."""
    import threading
    import time
    me = threading.get_ident()
    deadline = time.monotonic() + wait
    # What threading's own shutdown does first: tell pools (concurrent.futures) to let their
    # workers go, or those would wait for work for ever.
    for call in reversed(list(getattr(threading, '_threading_atexits', ()))):
        try:
            call()
        except Exception:
            pass
    for thread in threading.enumerate():
        if thread.ident == me or thread.daemon:
            continue
        left = deadline - time.monotonic()
        if left <= 0:
            break
        thread.join(left)
    return sum(1 for ident in sys._current_frames() if ident != me)


def on_watchdog(signum, frame):
    """The watchdog's signal: raises ScriptTimeout in an overdue script (see ScriptWatchdog.h)."""
    _watchdog_check()


def guard_exits():
    """Refuses the ways out of the program that raise no audit event (see ExitGuard.h)."""
    import builtins
    import os
    import posix
    import _signal

    def refusing(what, original, refuse=lambda *args: True):
        def refused(*args, **kwargs):
            # A child that a script forked is not the program.
            if os.getpid() == _program_pid and refuse(*args):
                return _refuse(what)
            return original(*args, **kwargs)
        refused.__name__ = getattr(original, '__name__', what)
        refused.__qualname__ = refused.__name__
        refused.__doc__ = getattr(original, '__doc__', None)
        return refused

    def ends_program(signum):
        return signal.getsignal(signum) in (signal.SIG_DFL, None)

    timer_signals = {signal.ITIMER_REAL: signal.SIGALRM, signal.ITIMER_VIRTUAL: signal.SIGVTALRM,
                     signal.ITIMER_PROF: signal.SIGPROF}
    replacements = {
        '_exit': refusing('os._exit()', posix._exit),
        'abort': refusing('os.abort()', posix.abort),
    }
    for module in (os, posix):
        for name, function in replacements.items():
            setattr(module, name, function)
    replacements = {
        'raise_signal': refusing('signal.raise_signal()', _signal.raise_signal),
        'alarm': refusing('signal.alarm()', _signal.alarm,
                          lambda seconds, *rest: seconds and ends_program(signal.SIGALRM)),
        'setitimer': refusing('signal.setitimer()', _signal.setitimer,
                              lambda which, seconds, *rest: seconds and which in timer_signals
                              and ends_program(timer_signals[which])),
    }
    for module in (signal, _signal):
        for name, function in replacements.items():
            setattr(module, name, function)
    # SystemExit ends only the script here; the call is reported all the same.
    original_exit = sys.exit

    def script_exit(status=None):
        if os.getpid() == _program_pid:
            _script_exit('sys.exit()')
        original_exit(status)
    script_exit.__doc__ = original_exit.__doc__
    sys.exit = script_exit
    for name in ('exit', 'quit'):
        def quitter(code=None, name=name):
            if os.getpid() == _program_pid:
                _script_exit(name + '()')
            raise SystemExit(code)
        quitter.__name__ = quitter.__qualname__ = name
        setattr(builtins, name, quitter)


def decode_source(data):
    """The text of source file bytes as Python reads the file (its BOM, its coding declaration)."""
    import io
    import tokenize
    encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
    return data.decode(encoding)


def reset_main(host_modules):
    """A fresh, empty __main__; the host modules go away with the engine that made them."""
    import builtins
    import types
    main = types.ModuleType('__main__')
    main.__builtins__ = builtins
    sys.modules['__main__'] = main
    for name in host_modules:
        sys.modules.pop(name, None)


redirect()
signal.signal(_watchdog_signal, on_watchdog)
guard_exits()
)PY";

// Even with install_signal_handlers = 0, CPython's signal module takes SIGINT over when it is first
// imported (and its finalisation sets SIGINT back to SIG_DFL): Ctrl+C would then raise
// KeyboardInterrupt in the next tick instead of reaching the program. The bridge imports the module
// itself while the interpreter starts, inside one of these, and ends the interpreter inside one.
class TKeepSigInt
{
public:
    // Passing a null new action only reads the current SIGINT disposition; FSaved records whether
    // there is anything to put back.
    TKeepSigInt() { FSaved = ::sigaction(SIGINT, nullptr, &FAction) == 0; }
    ~TKeepSigInt()
    {
        // Puts back the SIGINT action saved on entry, undoing whatever CPython set in the
        // meantime, whether importing signal or finalising.
        if (FSaved)
            ::sigaction(SIGINT, &FAction, nullptr);
    }
    TKeepSigInt(const TKeepSigInt &) = delete;
    TKeepSigInt &operator=(const TKeepSigInt &) = delete;

private:
    struct sigaction FAction
    {
    };
    bool FSaved = false;
};

std::string Lower(std::string_view Text)
{
    std::string result(Text);
    // Each byte goes through unsigned char, because passing a negative char to std::tolower is
    // undefined behaviour.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char Char) { return static_cast<char>(std::tolower(Char)); });
    return result;
}

std::string Trimmed(std::string_view Text)
{
    // Only space, tab, CR and LF are trimmed; text made entirely of them gives an empty string.
    const auto first = Text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = Text.find_last_not_of(" \t\r\n");
    // Example: " lib.so\n" gives first 1 and last 6, so the substring of length 6 is "lib.so".
    return std::string(Text.substr(first, last - first + 1));
}

bool IsFile(const std::string &Path)
{
    struct stat info
    {
    };
    // True only for a regular file (stat follows symbolic links); a directory or a missing path is
    // false.
    return ::stat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsFolder(const std::string &Path)
{
    struct stat info
    {
    };
    // An empty path is never taken as a folder, so an unset LibraryFolder gives no home.
    return !Path.empty() && ::stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string JoinPath(const std::string &Folder, const std::string &Name)
{
    // Example: "/opt/py" and "/opt/py/" both join with "x" to "/opt/py/x"; an empty folder gives
    // the name alone.
    if (Folder.empty() || Folder.back() == '/')
        return Folder + Name;
    return Folder + "/" + Name;
}

// "3.11" of "3.11.2 (main, ...)".
std::string MajorMinor(std::string_view Version)
{
    // Example: for "3.11.2 (main...)" the first dot is at 1, digits are scanned from 2 up to the
    // next dot at 4, and the result is "3.11". Text without a dot is cut at its first space.
    const auto first = Version.find('.');
    if (first == std::string_view::npos)
        return std::string(Version.substr(0, Version.find(' ')));
    auto end = first + 1;
    while (end < Version.size() && std::isdigit(static_cast<unsigned char>(Version[end])))
        ++end;
    return std::string(Version.substr(0, end));
}

std::string ExecutablePath()
{
    char path[PATH_MAX];
    // readlink does not terminate the text with a null, so the returned size gives the length; a
    // failure (-1) gives an empty path.
    const ssize_t size = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return size > 0 ? std::string(path, static_cast<std::size_t>(size)) : std::string();
}

// Loads the library into the runtime (once per process). False with Error.
bool LoadLibrary(const TPythonLibrarySpec &Spec, const std::string &Folder, std::string &Error)
{
    TRuntime &runtime = Runtime();
    std::string path = Spec.FileName;
    // A bare file name is taken from Folder when such a file exists there; otherwise it is left to
    // dlopen's own search.
    if (path.find('/') == std::string::npos && !Folder.empty() && IsFile(JoinPath(Folder, path)))
        path = JoinPath(Folder, path);
    // Only one library can be loaded per process. The same resolved path string is accepted again
    // in any later state, while a different string is refused even if it names the same file.
    if (runtime.State != TRuntimeState::Unloaded) {
        if (path == runtime.LibraryPath)
            return true;
        Error = "The Python library \"" + runtime.LibraryPath + "\" is already loaded; \"" + path +
                "\" can only be used after a restart of the program";
        return false;
    }
    ::dlerror();
    // RTLD_GLOBAL: the extension modules of the standard library resolve the C API from the global
    // scope.
    void *library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        // dlerror is read right after the failed dlopen; the call before dlopen cleared any older
        // message.
        const char *reason = ::dlerror();
        Error = "Unable to load the Python library \"" + path +
                "\": " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    std::string missing;
    TPyApi api;
    // On failure the library is closed and State stays Unloaded, so a later Initialize can try
    // another library.
    if (!api.Resolve(library, missing)) {
        Error = "The library \"" + path + "\" is not a Python runtime: it lacks " + missing;
        ::dlclose(library);
        return false;
    }
    // Both the loaded library and the headers this program was built against must match
    // Spec.Version. Example: Spec 3.11, built 3.11 and a 3.12 library is refused without the
    // "built for" clause.
    const std::string version = MajorMinor(api.Py_GetVersion());
    const std::string built = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
    if (version != Spec.Version || version != built) {
        Error = "The Python library \"" + path + "\" is version " + version + "; version " + Spec.Version +
                " is required" +
                (Spec.Version != built ? " and this program is built for " + built : std::string());
        ::dlclose(library);
        return false;
    }
    // The runtime changes only here: every failure above leaves it Unloaded.
    runtime.Library = library;
    runtime.LibraryPath = path;
    runtime.Api = api;
    runtime.State = TRuntimeState::Loaded;
    return true;
}

std::string StatusText(const PyStatus &Status)
{
    std::string text;
    // Example result: "func: message (exit code 2)"; a missing func prefix or message is
    // tolerated.
    if (Status.func != nullptr)
        text = std::string(Status.func) + ": ";
    text += Status.err_msg != nullptr ? Status.err_msg : "unknown error";
    // Exit codes are only meaningful for a status that is an exit.
    if (PyApi().PyStatus_IsExit(Status))
        text += " (exit code " + std::to_string(Status.exitcode) + ")";
    return text;
}

// Starts the interpreter and the bridge's module; on success the lock is released. False with
// Error; a failure of CPython's own start is remembered for the rest of the process.
bool StartInterpreter(const std::string &Home, std::string &Error)
{
    TRuntime &runtime = Runtime();
    const TPyApi &api = PyApi();
    // Covers the whole start, including the import of signal by the bridge source, and restores
    // SIGINT on every return path.
    const TKeepSigInt keepSigInt;

    PyPreConfig preconfig;
    // The isolated configuration keeps the interpreter from reading PYTHON* environment variables
    // and the like.
    api.PyPreConfig_InitIsolatedConfig(&preconfig);
    // Plugins read and write text as UTF-8 whatever the locale the program was started in.
    preconfig.utf8_mode = 1;
    // Each configuration step runs only while status holds no exception, so the status of the
    // first failure is the one reported.
    PyStatus status = api.Py_PreInitialize(&preconfig);
    if (!api.PyStatus_Exception(status)) {
        PyConfig config;
        api.PyConfig_InitIsolatedConfig(&config);
        // Stops CPython from installing its own handlers at start; the later import of signal is
        // covered by TKeepSigInt instead.
        config.install_signal_handlers = 0;
        config.user_site_directory = 0;
        config.parse_argv = 0;
        config.configure_c_stdio = 0;
        // sys.executable is this program, as for any embedding program; otherwise CPython looks
        // for "python3" on PATH, which may be a different interpreter altogether.
        const std::string executable = ExecutablePath();
        if (!executable.empty())
            status = api.PyConfig_SetBytesString(&config, &config.program_name, executable.c_str());
        if (!api.PyStatus_Exception(status) && !Home.empty())
            status = api.PyConfig_SetBytesString(&config, &config.home, Home.c_str());
        if (!api.PyStatus_Exception(status))
            status = api.Py_InitializeFromConfig(&config);
        // Frees the strings set into config, whether or not the interpreter started.
        api.PyConfig_Clear(&config);
    }
    if (api.PyStatus_Exception(status)) {
        // Failed is final: Initialize refuses from now on, and the library stays loaded.
        runtime.State = TRuntimeState::Failed;
        runtime.FailError = "The Python interpreter did not start: " + StatusText(status);
        Error = runtime.FailError;
        return false;
    }

    // The interpreter runs and this thread holds its lock.
    runtime.ScriptTimeout =
        api.PyErr_NewException("builtins.ScriptTimeout", *api.PyExc_BaseException, nullptr);
    // Each step needs the one before it; any failure leaves result null, and the cleanup below
    // runs.
    PyObject *bridge =
        runtime.ScriptTimeout != nullptr && InstallExitGuard() ? NewBridgeNamespace() : nullptr;
    PyObject *code = bridge != nullptr ? api.Py_CompileStringExFlags(BridgeSource, "<xqz bridge>",
                                                                     Py_file_input, nullptr, -1)
                                       : nullptr;
    // The source runs with the namespace as both globals and locals, so its classes and functions
    // become names that CallBridge finds.
    PyObject *result = code != nullptr ? api.PyEval_EvalCode(code, bridge, bridge) : nullptr;
    DecRef(code);
    if (result == nullptr) {
        Error = "The Python bridge could not be set up: " + TakeError().Error;
        DecRef(bridge);
        DecRef(runtime.ScriptTimeout);
        runtime.ScriptTimeout = nullptr;
        // Unlike a failed CPython start, a failed bridge returns the runtime to Loaded after
        // finalising, so a later Initialize may start again. The Generation step invalidates any
        // handles made meanwhile.
        api.Py_FinalizeEx();
        runtime.Generation.fetch_add(1);
        runtime.State = TRuntimeState::Loaded;
        return false;
    }
    DecRef(result);
    runtime.Bridge = bridge;
    runtime.State = TRuntimeState::Running;
    TScriptWatchdog::Instance().InterpreterStarted();
    // Releases the lock held since initialisation, so TGil on any thread can take it.
    api.PyEval_SaveThread();
    return true;
}

} // namespace

TPythonLibrarySpec DefaultPythonLibrary()
{
    const std::string version = std::to_string(PY_MAJOR_VERSION) + "." + std::to_string(PY_MINOR_VERSION);
    // Example: built against 3.11 gives {"libpython3.11.so.1.0", "3.11"}.
    return {"libpython" + version + ".so.1.0", version};
}

TPythonLibrarySpec ResolvePythonLibrary(std::string_view DllFileName, std::string_view Version)
{
    const TPythonLibrarySpec fallback = DefaultPythonLibrary();
    const std::string name = Trimmed(DllFileName);
    const std::string lower = Lower(name);
    // An empty name, or one ending in ".dll" in any case (e.g. "Python311.DLL"), falls back to the
    // default library. A blank version falls back to the default version.
    if (name.empty() || (lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".dll") == 0))
        return fallback;
    const std::string version = Trimmed(Version);
    return {name, version.empty() ? fallback.Version : version};
}

TPythonEngine::TPythonEngine(TPythonEngineOptions Options) : FOptions(std::move(Options)) {}

TPythonEngine::~TPythonEngine()
{
    // Free runs first, so installed components are uninstalled while still attached. The rest are
    // then cut loose so their own destructors do not call Detach on this engine.
    Free();
    for (TPyComponent *component : FComponents) {
        component->FEngine = nullptr;
        component->FInstalled = false;
    }
}

TPythonEngine *TPythonEngine::Current()
{
    return Runtime().Current;
}

bool TPythonEngine::Fail(std::string Error)
{
    // Only the last error is kept; returning false lets callers write return Fail(...).
    FLastError = std::move(Error);
    PyBridgeLog(TPyLogLevel::Error, FLastError);
    return false;
}

bool TPythonEngine::Initialize()
{
    if (FInitialized)
        return true;
    TRuntime &runtime = Runtime();
    FLastError.clear();
    // FKeptOnFree describes only the most recent Free, so it is reset on each start.
    FKeptOnFree = false;
    if (runtime.State == TRuntimeState::Failed)
        return Fail(runtime.FailError + " (it cannot be started again until the program restarts)");
    // The runtime is process-wide, so only one engine may be initialised at a time.
    if (runtime.Current != nullptr)
        return Fail("Another Python engine is running");

    const TPythonLibrarySpec spec = ResolvePythonLibrary(FOptions.DllFileName, FOptions.Version);
    std::string error;
    if (!LoadLibrary(spec, FOptions.LibraryFolder, error))
        return Fail(std::move(error));

    // Loaded means no interpreter exists yet; otherwise the interpreter was kept by an earlier
    // Free and is reused.
    if (runtime.State == TRuntimeState::Loaded) {
        // LibraryFolder becomes the interpreter's home only when it is a directory; otherwise
        // CPython is left to find its home itself.
        const std::string home = IsFolder(FOptions.LibraryFolder) ? FOptions.LibraryFolder : std::string();
        if (!StartInterpreter(home, error))
            return Fail(std::move(error));
    } else {
        // A kept interpreter: point its output at this engine again (scripts may have replaced it).
        TGil gil;
        PyObject *result = CallBridge("redirect");
        if (result == nullptr)
            return Fail("The Python engine could not be reused: " + TakeError().Error);
        DecRef(result);
        runtime.State = TRuntimeState::Running;
    }

    runtime.Current = this;
    FInitialized = true;
    // The loop runs over a copy, so a component that attaches or detaches during Install does not
    // disturb it.
    for (TPyComponent *component : std::vector<TPyComponent *>(FComponents)) {
        TGil gil;
        // FInstalled records whether Install succeeded, and Free and Detaching uninstall only
        // those that did.
        component->FInstalled = component->Install();
    }
    return true;
}

void TPythonEngine::Free()
{
    if (!FInitialized)
        return;
    TRuntime &runtime = Runtime();
    const TPyApi &api = PyApi();
    long others = 0;
    {
        TGil gil;
        // Components are uninstalled in reverse order of attachment.
        for (auto it = FComponents.rbegin(); it != FComponents.rend(); ++it) {
            if ((*it)->FInstalled) {
                (*it)->Uninstall();
                (*it)->FInstalled = false;
            }
        }
        // A negative FreeWaitMs counts as 0. Example: 1500 ms is passed as 1.5 seconds.
        PyObject *wait = api.PyFloat_FromDouble(std::max(0, FOptions.FreeWaitMs) / 1000.0);
        PyObject *count = wait != nullptr ? CallBridge("shutdown_threads", wait) : nullptr;
        DecRef(wait);
        if (count != nullptr) {
            std::optional<TPyVariant> number = VariantOf(count);
            // Only an int result is used as the count; anything else leaves others at 0, which
            // means finalise.
            if (number && std::holds_alternative<std::int64_t>(*number))
                others = static_cast<long>(std::get<std::int64_t>(*number));
        } else {
            // Counting failed (a broken threading module): finalise as if no thread were left.
            TakeError();
        }
        DecRef(count);
    }
    if (FOptions.Output != nullptr)
        FOptions.Output->Flush();

    // With no other thread left, the interpreter is finalised; otherwise it is kept, since
    // finalising under running threads is not attempted.
    if (others == 0) {
        const TKeepSigInt keepSigInt;
        // Py_FinalizeEx takes over the lock this thread holds and never gives it back.
        api.PyGILState_Ensure();
        // The runtime's own references are dropped while the interpreter can still free them.
        DecRef(runtime.Bridge);
        runtime.Bridge = nullptr;
        DecRef(runtime.ScriptTimeout);
        runtime.ScriptTimeout = nullptr;
        runtime.Callbacks.clear();
        TScriptWatchdog::Instance().InterpreterEnded();
        if (api.Py_FinalizeEx() != 0)
            PyBridgeLog(TPyLogLevel::Warning, "Python could not flush its output while it ended");
        // Stepped after finalisation: every TPyObject from this run now reads as empty, and its
        // release does nothing.
        runtime.Generation.fetch_add(1);
        runtime.State = TRuntimeState::Loaded;
    } else {
        // Records that this Free kept the interpreter, for callers to query.
        FKeptOnFree = true;
        TGil gil;
        PyObject *names = api.PyList_New(0);
        // The names of the components' host modules are collected so reset_main can drop them from
        // sys.modules along with __main__.
        for (TPyComponent *component : FComponents)
            if (const std::string module = component->ModuleName(); !module.empty() && names != nullptr) {
                PyObject *name = NewText(module);
                api.PyList_Append(names, name);
                DecRef(name);
            }
        PyObject *result = names != nullptr ? CallBridge("reset_main", names) : nullptr;
        // A failed reset is discarded; the interpreter is kept all the same.
        if (result == nullptr)
            TakeError();
        DecRef(result);
        DecRef(names);
        runtime.State = TRuntimeState::Kept;
        PyBridgeLog(TPyLogLevel::Warning, std::to_string(others) +
                                              " Python thread(s) still running: the interpreter is kept and "
                                              "its main module emptied");
    }
    if (FOptions.Output != nullptr)
        FOptions.Output->Flush();
    // Current is cleared in both branches, so another engine may initialise next.
    runtime.Current = nullptr;
    FInitialized = false;
}

std::optional<TPyCode> TPythonEngine::Compile(std::string_view Source, std::string_view FileName,
                                              TPyResult *Error)
{
    TPyResult failure;
    failure.Ok = false;
    if (!FInitialized) {
        failure.Error = "The Python engine is not initialised";
    } else if (Source.find('\0') != std::string_view::npos) {
        failure.Error = "source code string cannot contain null bytes";
        failure.ExceptionType = "ValueError";
    } else {
        TGil gil;
        // Counts every attempt that reaches the compiler, failed ones included.
        ++FCompileCount;
        const std::string source(Source);
        const std::string fileName(FileName);
        // The text is decoded already: a coding declaration in it must not decode it a second time
        // (what compile() does with a str).
        PyCompilerFlags flags{PyCF_IGNORE_COOKIE, PY_MINOR_VERSION};
        // Py_file_input compiles the text as a module, statements included; -1 takes the
        // optimisation level from the configuration.
        PyObject *code =
            PyApi().Py_CompileStringExFlags(source.c_str(), fileName.c_str(), Py_file_input, &flags, -1);
        if (code != nullptr) {
            TPyCode result;
            // Kept as a handle, so the code reads as invalid once this interpreter ends, which Run
            // checks.
            result.FCode = TPyObject::Steal(code);
            return result;
        }
        failure = TakeError();
    }
    // Every compile failure is also written to the engine's output, whether or not the caller
    // asked for it.
    if (FOptions.Output != nullptr)
        FOptions.Output->Write(failure.Error + "\n");
    if (Error != nullptr)
        *Error = std::move(failure);
    return std::nullopt;
}

std::optional<std::string> TPythonEngine::DecodeSource(std::string_view Bytes, std::string *Error)
{
    if (!FInitialized) {
        if (Error != nullptr)
            *Error = "The Python engine is not initialised";
        return std::nullopt;
    }
    TGil gil;
    const TPyApi &api = PyApi();
    // The bytes are copied into a Python bytes object for decode_source, which picks the encoding
    // the way Python reads a source file.
    PyObject *bytes = api.PyBytes_FromStringAndSize(Bytes.data(), static_cast<Py_ssize_t>(Bytes.size()));
    PyObject *text = bytes != nullptr ? CallBridge("decode_source", bytes) : nullptr;
    DecRef(bytes);
    std::optional<std::string> result;
    if (text != nullptr) {
        Py_ssize_t size = 0;
        // Strict: a codec may give lone surrogates, which no UTF-8 text holds.
        if (const char *utf8 = api.PyUnicode_AsUTF8AndSize(text, &size))
            result.emplace(utf8, static_cast<std::size_t>(size));
    }
    DecRef(text);
    // Any failure, whether decoding or conversion to UTF-8, ends here; Error gets only the text
    // after the last newline of the formatted error.
    if (!result) {
        const TPyResult failure = TakeError();
        if (Error != nullptr) {
            const std::size_t last = failure.Error.rfind('\n');
            *Error = last == std::string::npos ? failure.Error : failure.Error.substr(last + 1);
        }
    }
    return result;
}

TPyResult TPythonEngine::Run(const TPyCode &Code, int LimitMs)
{
    TPyResult result;
    // An invalid code handle was compiled by an interpreter that has since ended.
    if (!FInitialized || !Code.FCode.IsValid()) {
        result.Ok = false;
        result.Error = FInitialized ? "The compiled code belongs to an engine that has ended"
                                    : "The Python engine is not initialised";
    } else {
        TGil gil;
        const TPyApi &api = PyApi();
        PyObject *value = nullptr;
        bool stopped = false;
        {
            // The limit covers only the evaluation inside this block; whether it expired is read
            // before the block closes.
            const TPyTimeLimit limit(LimitMs);
            // The code runs with __main__'s dict as both globals and locals, so names persist
            // between runs until Free empties or ends the interpreter.
            PyObject *main = api.PyImport_AddModule("__main__"); // borrowed
            PyObject *globals = main != nullptr ? api.PyModule_GetDict(main) : nullptr;
            value = globals != nullptr
                        ? api.PyEval_EvalCode(static_cast<PyObject *>(Code.FCode.Raw()), globals, globals)
                        : nullptr;
            // Stopped only when evaluation failed and the limit had expired; a script that
            // succeeds stays Ok even if it ran late.
            stopped = value == nullptr && limit.Expired();
        }
        // Out of the limit first: formatting the traceback runs Python code, which an overdue
        // limit would interrupt too.
        if (value != nullptr) {
            DecRef(value);
        } else {
            result = TakeError();
            // A stop counts as the program ending while PythonScriptsStopping() is true, and as
            // the time limit otherwise.
            if (stopped)
                result.Stopped = PythonScriptsStopping() ? TPyStop::ProgramEnding : TPyStop::TimeLimit;
        }
    }
    // Every failed run is also written to the engine's output.
    if (!result.Ok && FOptions.Output != nullptr)
        FOptions.Output->Write(result.Error + "\n");
    return result;
}

TPyResult TPythonEngine::ExecString(std::string_view Source, int LimitMs)
{
    TPyResult error;
    // A compile failure is returned as it is, without running anything; tracebacks show "<string>"
    // as the file name.
    const std::optional<TPyCode> code = Compile(Source, "<string>", &error);
    if (!code)
        return error;
    return Run(*code, LimitMs);
}

TPyObject TPythonEngine::MainModule()
{
    if (!FInitialized)
        return {};
    TGil gil;
    PyObject *main = PyApi().PyImport_AddModule("__main__");
    if (main == nullptr) {
        TakeError();
        return {};
    }
    // PyImport_AddModule returns a borrowed reference, hence Borrow.
    return TPyObject::Borrow(main);
}

TPyObject TPythonEngine::NewDict()
{
    if (!FInitialized)
        return {};
    TGil gil;
    // A null from PyDict_New gives an empty handle; its error stays set.
    return TPyObject::Steal(PyApi().PyDict_New());
}

void TPythonEngine::Attach(TPyComponent *Component)
{
    // Duplicates are not checked; Detach removes every occurrence.
    FComponents.push_back(Component);
}

void TPythonEngine::Detach(TPyComponent *Component)
{
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), Component), FComponents.end());
}

TPyResult TPyCodeCache::Exec(TPythonEngine &Engine, std::string_view Source, int LimitMs)
{
    // Compiles again when the engine differs, when the cached code is stale (the interpreter
    // restarted) or when the text changed. The same text on the same running engine reuses the
    // code.
    if (FEngine != &Engine || !FCode.IsValid() || FSource != Source) {
        FCode = {};
        FSource.assign(Source);
        FEngine = &Engine;
        TPyResult error;
        std::optional<TPyCode> code = Engine.Compile(Source, "<string>", &error);
        if (!code) {
            // Compile again on the next call: the engine may have been started meanwhile.
            FEngine = nullptr;
            return error;
        }
        FCode = std::move(*code);
    }
    return Engine.Run(FCode, LimitMs);
}

void TPyCodeCache::Clear()
{
    FCode = {};
    FSource.clear();
    FEngine = nullptr;
}

TPyComponent::TPyComponent(TPythonEngine &Engine) : FEngine(&Engine)
{
    // The component joins the engine at once. The engine's destructor clears FEngine if it goes
    // first, so the component never reaches a destroyed engine.
    FEngine->Attach(this);
}

TPyComponent::~TPyComponent()
{
    // FEngine is null when the engine was destroyed first or Detaching already ran.
    if (FEngine != nullptr)
        FEngine->Detach(this);
}

void TPyComponent::Attached()
{
    // Installed now only when the engine already runs; otherwise Initialize installs it.
    if (FEngine != nullptr && FEngine->Initialized()) {
        TGil gil;
        FInstalled = Install();
    }
}

void TPyComponent::Detaching()
{
    // Uninstalls only while an interpreter exists, since TGil needs one.
    if (FEngine != nullptr && FInstalled && Alive()) {
        TGil gil;
        Uninstall();
    }
    FInstalled = false;
    // Detaching here and nulling FEngine make the base destructor skip a second Detach.
    if (FEngine != nullptr)
        FEngine->Detach(this);
    FEngine = nullptr;
}
