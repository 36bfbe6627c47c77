// The audit hook that refuses the ways out of the program which the runtime reports as events.
#include "telemetry/ExitGuard.h"

#include "telemetry/PythonLog.h"

#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace pybridge {

namespace {

// The program's process; a forked child is another.
pid_t gProgramPid = 0;

std::optional<long long> IntegerItem(PyObject *Args, Py_ssize_t Index)
{
    const TPyApi &api = PyApi();
    if (Args == nullptr || Index >= api.PyTuple_Size(Args)) {
        api.PyErr_Clear();
        return std::nullopt;
    }
    PyObject *item = api.PyTuple_GetItem(Args, Index); // borrowed
    if (item == nullptr || !PyLong_Check(item)) {
        api.PyErr_Clear();
        return std::nullopt;
    }
    int overflow = 0;
    const long long value = api.PyLong_AsLongLongAndOverflow(item, &overflow);
    if (overflow != 0 || (value == -1 && api.PyErr_Occurred() != nullptr)) {
        api.PyErr_Clear();
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> TextItem(PyObject *Args, Py_ssize_t Index)
{
    const TPyApi &api = PyApi();
    if (Args == nullptr || Index >= api.PyTuple_Size(Args)) {
        api.PyErr_Clear();
        return std::nullopt;
    }
    PyObject *item = api.PyTuple_GetItem(Args, Index); // borrowed
    if (item == nullptr || !PyUnicode_Check(item)) {
        api.PyErr_Clear();
        return std::nullopt;
    }
    return TextOf(item);
}

// A process id that names this program: itself, one of its threads (kill() of a thread id signals
// the whole process), or, for 0 and minus its group, the process group it belongs to.
bool NamesThisProgram(long long Pid)
{
    if (Pid == 0 || Pid == ::getpid() || Pid == -static_cast<long long>(::getpgrp()))
        return true;
    if (Pid <= 0)
        return false;
    struct stat info
    {
    };
    const std::string task = "/proc/self/task/" + std::to_string(Pid);
    return ::stat(task.c_str(), &info) == 0;
}

// The C library's ways to end a process or signal it, as ctypes would look them up.
bool IsExitSymbol(std::string_view Name)
{
    for (const std::string_view symbol :
         {"exit",   "_exit",   "_Exit",        "quick_exit", "abort",  "kill",      "killpg", "raise",
          "tgkill", "tkill",   "pthread_kill", "sigqueue",   "alarm",  "setitimer", "execv",  "execve",
          "execvp", "execvpe", "execl",        "execle",     "execlp", "fexecve",   "syscall"})
        if (Name == symbol)
            return true;
    return false;
}

int AuditHook(const char *Event, PyObject *Args, void *)
{
    // Every audited operation passes here (imports, opens, compiles): out early.
    const char first = Event[0];
    if (first != 'o' && first != 's' && first != 'c')
        return 0;
    if (::getpid() != gProgramPid)
        return 0;
    const std::string_view event(Event);
    if (event == "os.kill") {
        const std::optional<long long> pid = IntegerItem(Args, 0);
        const std::optional<long long> signal = IntegerItem(Args, 1);
        if (pid && signal && *signal != 0 && NamesThisProgram(*pid)) {
            RefuseExit("os.kill() of the program itself");
            return -1;
        }
    } else if (event == "os.killpg") {
        const std::optional<long long> group = IntegerItem(Args, 0);
        const std::optional<long long> signal = IntegerItem(Args, 1);
        if (group && signal && *signal != 0 && (*group == 0 || *group == ::getpgrp())) {
            RefuseExit("os.killpg() of the program's own group");
            return -1;
        }
    } else if (event == "signal.pthread_kill") {
        // Every thread it can name is one of the program's.
        const std::optional<long long> signal = IntegerItem(Args, 1);
        if (!signal || *signal != 0) {
            RefuseExit("signal.pthread_kill()");
            return -1;
        }
    } else if (event == "os.exec") {
        RefuseExit("os.exec*()");
        return -1;
    } else if (event == "ctypes.dlsym" || event == "ctypes.dlsym/handle") {
        const std::optional<std::string> name = TextItem(Args, 1);
        if (name && IsExitSymbol(*name)) {
            RefuseExit("ctypes access to " + *name + "()");
            return -1;
        }
    }
    return 0;
}

} // namespace

bool InstallExitGuard()
{
    gProgramPid = ::getpid();
    if (PyApi().PySys_AddAuditHook(&AuditHook, nullptr) != 0)
        return false;
    return true;
}

PyObject *RefuseExit(const std::string &What)
{
    PyBridgeRefusal("A plugin script tried to end the program with " + What + "; refused");
    SetError(*PyApi().PyExc_PermissionError, What + " would end the program and is refused in plugins");
    return nullptr;
}

void ReportScriptExit(const std::string &What)
{
    PyBridgeRefusal("A plugin script called " + What + ": it ended the script, not the program");
}

} // namespace pybridge
