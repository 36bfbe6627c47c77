#include "core/ExceptionLogger.h"

#include "core/Log.h"
#include "core/LogFileProvider.h"
#include "core/Version.h"

#include <QString>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/stacktrace.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <string>

#include <dlfcn.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

namespace {
std::atomic<bool> gNotifierOn{false};
std::atomic<TFileLogger *> gTarget{nullptr};
// Set while this thread runs the notifier or changes its filter: a raise in there is passed on
// unlogged instead of re-entering the notifier (or waiting for a lock this thread holds).
thread_local bool tlBusy = false;

std::mutex gFilterLock;
TExceptionLogFilter gFilter;

// How deep the frame dump of a raise goes.
constexpr std::size_t MaxDumpFrames = 24;

// File name of the executable: dladdr may give an empty name for it. Filled once at registration;
// the crash handler reads it too.
char gExeName[256] = "";

class TBusyGuard
{
public:
    TBusyGuard() : FWasBusy(tlBusy) { tlBusy = true; }
    ~TBusyGuard() { tlBusy = FWasBusy; }
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;

private:
    bool FWasBusy;
};

const char *BaseNameOf(const char *Path)
{
    if (!Path)
        return "";
    const char *slash = std::strrchr(Path, '/');
    return slash ? slash + 1 : Path;
}

void RememberExeName()
{
    char path[sizeof(gExeName)];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    const char *name = BaseNameOf(path);
    const std::size_t len = std::min(std::strlen(name), sizeof(gExeName) - 1);
    std::memcpy(gExeName, name, len);
    gExeName[len] = '\0';
}

// The module (executable or shared library file name) holding a code address.
const char *ModuleOf(const void *Code, Dl_info &Info)
{
    if (::dladdr(Code, &Info) != 0 && Info.dli_fname && *Info.dli_fname)
        return BaseNameOf(Info.dli_fname);
    return gExeName;
}

QString AddressText(const void *Addr)
{
    return QString::asprintf("$%016llX",
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(Addr)));
}

// A return address points behind its call; the call itself lies one byte earlier.
const void *CallSite(const void *ReturnAddr)
{
    return static_cast<const char *>(ReturnAddr) - 1;
}

// "Module "m", Procedure "p", Unit "u", Line n" for a code address; what is not known stays empty
// (line 0).
QString LocationText(const void *Code)
{
    Dl_info info{};
    const QString module = QString::fromLocal8Bit(ModuleOf(Code, info));
    const boost::stacktrace::frame frame(Code);
    const QString procedure = QString::fromStdString(frame.name());
    const QString unit = QString::fromStdString(BaseNameOf(frame.source_file().c_str()));
    const auto line = static_cast<int>(frame.source_line());
    return QStringLiteral("Module \"%1\", Procedure \"%2\", Unit \"%3\", Line %4")
        .arg(module, procedure, unit)
        .arg(line);
}

QString ProcedureOf(const void *Code)
{
    return QString::fromStdString(boost::stacktrace::frame(Code).name());
}

// The std::exception inside a raised object, or null when it is none.
const std::exception *AsStdException(void *Object, const std::type_info *Type)
{
    if (!Object || !Type)
        return nullptr;
    void *adjusted = Object;
    // The test a "catch (const std::exception &)" makes, adjusting the pointer to that base.
    if (typeid(std::exception).__do_catch(Type, &adjusted, 1))
        return static_cast<const std::exception *>(adjusted);
    return nullptr;
}

bool Listed(const QStringList TExceptionLogFilter::*List, const QString &Value)
{
    std::lock_guard<std::mutex> lock(gFilterLock);
    return (gFilter.*List).contains(Value);
}
} // namespace

void SetExceptionLogFilter(const TExceptionLogFilter &Filter)
{
    const TBusyGuard busy;
    std::lock_guard<std::mutex> lock(gFilterLock);
    gFilter = Filter;
}

void LogExceptionNotify(void *ExceptObj, const std::type_info *Type, const void *RaiseAddr)
{
    const TBusyGuard busy;
    TFileLogger *target = gTarget.load();
    TFileLogger &log = target ? *target : AppLogger();
    try {
        log.Info(QStringLiteral("Current Memory Usage: %1 MB").arg(GetMemoryUsageMB()));

        if (const std::exception *error = AsStdException(ExceptObj, Type)) {
            const QString className = QString::fromStdString(boost::core::demangle(Type->name()));
            const QString message = QString::fromUtf8(error->what());
            if (!Listed(&TExceptionLogFilter::QuietClasses, className) &&
                !Listed(&TExceptionLogFilter::QuietMessages, message))
                log.Except(QStringLiteral("Exception %1: %2").arg(className, message));
        }

        const void *site = CallSite(RaiseAddr);
        if (!Listed(&TExceptionLogFilter::QuietProcedures, ProcedureOf(site)))
            log.Except(QStringLiteral("Exception occured at %1 (%2)")
                           .arg(AddressText(RaiseAddr), LocationText(site)));

        // The stack from the raising code outwards. The frames above it are this notifier's own.
        const boost::stacktrace::stacktrace stack(0, 128);
        std::size_t first = 0;
        for (std::size_t i = 0; i < stack.size(); ++i)
            if (stack[i].address() == RaiseAddr) {
                first = i;
                break;
            }
        log.Except(QStringLiteral("Exception frame-dump:"));
        for (std::size_t i = first; i < stack.size() && i < first + MaxDumpFrames; ++i) {
            const void *code = stack[i].address();
            log.Except(QStringLiteral("Code at %1").arg(AddressText(code)));
            log.Except(LocationText(CallSite(code)));
        }
    } catch (...) {
        // The exception being raised matters more than its log entry.
    }
}

// ---------------------------------------------------------------------------------------------
// The raise hook. Every "throw" calls __cxa_throw; this definition in the program comes before the
// C++ runtime's, so each raise passes here first, and then continues in the real one (or in
// whatever interposer, such as a sanitizer's, comes next). It lives in this file so that the
// linker takes it in with the register routine.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void *ThrownObject, std::type_info *Type, void (*Destructor)(void *))
{
    using TThrow = void (*)(void *, std::type_info *, void (*)(void *));
    static const auto next = reinterpret_cast<TThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    if (gNotifierOn.load(std::memory_order_relaxed) && !tlBusy && !InsideLogger())
        LogExceptionNotify(ThrownObject, Type, __builtin_return_address(0));
    if (!next)
        std::abort();
    next(ThrownObject, Type, Destructor);
    __builtin_unreachable();
}
} // namespace __cxxabiv1

// ---------------------------------------------------------------------------------------------
// Fatal signals. The handler keeps to system calls and fixed buffers: the heap or a lock may be
// what broke. Lines go straight into the application log file, after whatever the queue thread
// has written; lines still queued are lost with the process.
namespace {
constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t FatalSignalCount = sizeof(FatalSignals) / sizeof(FatalSignals[0]);
struct sigaction gOldActions[FatalSignalCount];
bool gHandlersInstalled = false;
std::atomic<int (*)()> gCrashFd{nullptr};
long gUtcOffset = 0; // seconds east of UTC, taken when the handler is installed
alignas(16) char gAltStack[64 * 1024];

class TRawText
{
public:
    TRawText &Add(const char *Text)
    {
        while (Text && *Text && FLen < sizeof(FBuf))
            FBuf[FLen++] = *Text++;
        return *this;
    }
    TRawText &AddDec(unsigned long long Value, int Width = 1)
    {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + Value % 10);
            Value /= 10;
        } while (Value != 0 && n < 24);
        for (int pad = n; pad < Width; ++pad)
            Add("0");
        while (n > 0 && FLen < sizeof(FBuf))
            FBuf[FLen++] = digits[--n];
        return *this;
    }
    // "$" and sixteen hexadecimal digits.
    TRawText &AddAddress(std::uintptr_t Value) { return AddHex(Value, 16); }
    // "$" and as many hexadecimal digits as needed, at least MinDigits.
    TRawText &AddHex(std::uintptr_t Value, int MinDigits = 1)
    {
        static const char hex[] = "0123456789ABCDEF";
        Add("$");
        bool started = false;
        for (int digit = 15; digit >= 0 && FLen < sizeof(FBuf); --digit) {
            const unsigned nibble = (Value >> (digit * 4)) & 0xF;
            started = started || nibble != 0 || digit < MinDigits;
            if (started)
                FBuf[FLen++] = hex[nibble];
        }
        return *this;
    }
    const char *Data() const { return FBuf; }
    std::size_t Size() const { return FLen; }

private:
    char FBuf[900];
    std::size_t FLen = 0;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
void CivilFromDays(long long Days, long long &Year, unsigned &Month, unsigned &Day)
{
    Days += 719468;
    const long long era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(Days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    Day = doy - (153 * mp + 2) / 5 + 1;
    Month = mp < 10 ? mp + 3 : mp - 9;
    Year = static_cast<long long>(yoe) + era * 400 + (Month <= 2 ? 1 : 0);
}

void WriteAll(int Fd, const char *Data, std::size_t Size)
{
    while (Size > 0) {
        const ssize_t n = ::write(Fd, Data, Size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        Data += n;
        Size -= static_cast<std::size_t>(n);
    }
}

// One line in the log file's format: time stamp, level, text, thread and process.
void WriteCrashLine(int Fd, const char *Level, const TRawText &Text)
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + gUtcOffset;
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);

    char line[1024];
    std::size_t len = 0;
    const auto put = [&](const char *Data, std::size_t Size) {
        for (std::size_t i = 0; i < Size && len < sizeof(line); ++i)
            line[len++] = Data[i];
    };
    TRawText head;
    head.AddDec(static_cast<unsigned long long>(year), 4).Add("-").AddDec(month, 2).Add("-").AddDec(day, 2);
    head.Add(" ").AddDec(static_cast<unsigned long long>(secs / 3600), 2).Add(":");
    head.AddDec(static_cast<unsigned long long>(secs / 60 % 60), 2).Add(":");
    head.AddDec(static_cast<unsigned long long>(secs % 60), 2).Add(".");
    head.AddDec(static_cast<unsigned long long>(now.tv_nsec / 1000000), 3).Add(" [").Add(Level).Add("] ");
    put(head.Data(), head.Size());
    put(Text.Data(), Text.Size());
    TRawText tail;
    tail.Add(" [ThreadId: ").AddDec(static_cast<unsigned long long>(::syscall(SYS_gettid)));
    tail.Add("] [PID: ").AddDec(static_cast<unsigned long long>(::getpid())).Add("]\n");
    put(tail.Data(), tail.Size());
    WriteAll(Fd, line, len);
}

// "Module "m", Procedure "p", Unit "", Line 0". Without the heap only the dynamic symbol table is
// at hand: exported names come undecorated, the source stays unknown, and a procedure without a
// name is given as its offset in the module ("+$1A2B"), which the build's symbols resolve later.
void AddRawLocation(TRawText &Text, const void *Code)
{
    Dl_info info{};
    const char *module = ModuleOf(Code, info);
    Text.Add("Module \"").Add(module).Add("\", Procedure \"");
    if (info.dli_fname && info.dli_sname)
        Text.Add(info.dli_sname);
    else if (info.dli_fbase)
        Text.Add("+").AddHex(reinterpret_cast<std::uintptr_t>(Code) -
                             reinterpret_cast<std::uintptr_t>(info.dli_fbase));
    Text.Add("\", Unit \"\", Line 0");
}

struct TUnwindFrames
{
    std::uintptr_t Pc[64];
    std::size_t Count = 0;
};

_Unwind_Reason_Code CollectFrame(_Unwind_Context *Context, void *Arg)
{
    auto *frames = static_cast<TUnwindFrames *>(Arg);
    const std::uintptr_t pc = _Unwind_GetIP(Context);
    if (pc == 0 || frames->Count >= sizeof(frames->Pc) / sizeof(frames->Pc[0]))
        return _URC_END_OF_STACK;
    frames->Pc[frames->Count++] = pc;
    return _URC_NO_REASON;
}

const char *SignalText(int Signal)
{
    switch (Signal) {
    case SIGSEGV:
        return "SIGSEGV: Segmentation fault";
    case SIGBUS:
        return "SIGBUS: Bus error";
    case SIGFPE:
        return "SIGFPE: Floating-point exception";
    case SIGILL:
        return "SIGILL: Illegal instruction";
    case SIGABRT:
        return "SIGABRT: Aborted";
    default:
        return "signal: Fatal signal";
    }
}

void FatalSignalHandler(int Signal, siginfo_t *Info, void *Context)
{
    const int savedErrno = errno;
    int (*crashFd)() = gCrashFd.load();
    int fd = crashFd ? crashFd() : -1;
    if (fd < 0)
        fd = STDERR_FILENO;

    TRawText memory;
    memory.Add("Current Memory Usage: ")
        .AddDec(static_cast<unsigned long long>(GetMemoryUsageMB()))
        .Add(" MB");
    WriteCrashLine(fd, "INFO", memory);

    TRawText what;
    what.Add("Exception ").Add(SignalText(Signal));
    if (Info && Signal != SIGABRT && Info->si_code > 0)
        what.Add(" at address ").AddAddress(reinterpret_cast<std::uintptr_t>(Info->si_addr));
    what.Add(" (OS Exception)");
    WriteCrashLine(fd, "EXCEPT", what);

    std::uintptr_t pc = 0;
#if defined(__x86_64__)
    if (Context)
        pc = static_cast<std::uintptr_t>(static_cast<ucontext_t *>(Context)->uc_mcontext.gregs[REG_RIP]);
#else
    (void)Context;
#endif
    TUnwindFrames frames;
    _Unwind_Backtrace(CollectFrame, &frames);
    // The first frames are this handler and the kernel's signal trampoline; the dump starts at the
    // interrupted code.
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.Count; ++i)
        if (frames.Pc[i] == pc) {
            first = i;
            break;
        }
    if (pc == 0 && frames.Count > 0)
        pc = frames.Pc[first];

    TRawText location;
    location.Add("Exception occured at ").AddAddress(pc).Add(" (");
    AddRawLocation(location, reinterpret_cast<const void *>(pc));
    location.Add(")");
    WriteCrashLine(fd, "EXCEPT", location);

    TRawText dump;
    dump.Add("Exception frame-dump:");
    WriteCrashLine(fd, "EXCEPT", dump);
    for (std::size_t i = first; i < frames.Count && i < first + MaxDumpFrames; ++i) {
        TRawText code;
        code.Add("Code at ").AddAddress(frames.Pc[i]);
        WriteCrashLine(fd, "EXCEPT", code);
        TRawText where;
        // The interrupted instruction itself, then return addresses (their call is one byte before).
        AddRawLocation(where, reinterpret_cast<const void *>(i == first ? frames.Pc[i] : frames.Pc[i] - 1));
        WriteCrashLine(fd, "EXCEPT", where);
    }

    // Die of the same signal, the way the system would have without this handler.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(Signal, &fallback, nullptr);
    errno = savedErrno;
    ::raise(Signal); // blocked while this handler runs: it strikes as the handler returns
}

int AppLogFd()
{
    return GlobalLogProvider().FileHandle();
}

void InstallFatalSignalHandlers()
{
    if (gHandlersInstalled)
        return;
    // Everything the handler would otherwise set up lazily is made ready now.
    GlobalLogProvider();
    gCrashFd.store(&AppLogFd);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    gUtcOffset = local.tm_gmtoff;
    TUnwindFrames warmUp;
    _Unwind_Backtrace(CollectFrame, &warmUp);

    // A stack overflow leaves no stack for the handler: give this thread a spare one unless it
    // already has one.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t spare{};
        spare.ss_sp = gAltStack;
        spare.ss_size = sizeof(gAltStack);
        ::sigaltstack(&spare, nullptr);
    }

    struct sigaction action
    {
    };
    action.sa_sigaction = FatalSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    for (std::size_t i = 0; i < FatalSignalCount; ++i)
        ::sigaction(FatalSignals[i], &action, &gOldActions[i]);
    gHandlersInstalled = true;
}

void RemoveFatalSignalHandlers()
{
    if (!gHandlersInstalled)
        return;
    for (std::size_t i = 0; i < FatalSignalCount; ++i)
        ::sigaction(FatalSignals[i], &gOldActions[i], nullptr);
    gHandlersInstalled = false;
}
} // namespace

void RegisterExceptionNotifier(TFileLogger *Target)
{
    const TBusyGuard busy;
    if (gExeName[0] == '\0')
        RememberExeName();
    gTarget.store(Target);
    InstallFatalSignalHandlers();
    gNotifierOn.store(true);
}

void UnregisterExceptionNotifier()
{
    gNotifierOn.store(false);
    RemoveFatalSignalHandlers();
    gTarget.store(nullptr);
}

bool ExceptionNotifierRegistered()
{
    return gNotifierOn.load();
}
