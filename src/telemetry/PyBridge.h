#pragma once
// What the bridge's own translation units share: the process-wide state of the runtime, the
// interpreter lock guard, conversions, error capture and the registry of host callables.
// Includes the Python headers: never include it together with Qt headers.

#include "telemetry/PyApi.h"
#include "telemetry/PyObject.h"
#include "telemetry/PythonEngine.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pybridge {

enum class TRuntimeState
{
    Unloaded, // no library
    Loaded,   // library and table ready, no interpreter
    Running,  // interpreter running
    Kept,     // interpreter left running by a Free that found threads still running; reused next
    Failed,   // the interpreter failed to start: CPython cannot start again in this process
};

// A host callable that Python reaches through the bridge's private module by its id. Each runs
// under the interpreter lock and returns a new reference, or nullptr with a Python error set.
struct TCallback
{
    std::function<PyObject *(PyObject *Args)> Call;             // host function
    std::function<PyObject *()> GetValue;                       // variable read
    std::function<bool(PyObject *Value)> SetValue;              // variable assignment
    std::function<PyObject *(const std::string &Name)> GetAttr; // host object attribute
    std::function<bool(const std::string &Name, PyObject *Value)> SetAttr;
    std::function<PyObject *()> Dir;
};

struct TRuntime
{
    TRuntimeState State = TRuntimeState::Unloaded;
    void *Library = nullptr;
    std::string LibraryPath;
    TPyApi Api;
    std::string FailError;
    // Moves on each Py_FinalizeEx: references of an earlier run are gone with it.
    std::atomic<std::uint64_t> Generation{1};
    TPythonEngine *Current = nullptr;
    // The namespace of the bridge's private module (Output, Variable, HostObject, helpers).
    PyObject *Bridge = nullptr;
    // The exception with which the watchdog interrupts a script (a BaseException).
    PyObject *ScriptTimeout = nullptr;
    long NextId = 1;
    std::unordered_map<long, TCallback> Callbacks;
    // Method definitions that function objects point at; kept for the life of the process, since a
    // script may keep a function object longer than the host keeps the function.
    struct TMethodDef
    {
        std::string Name;
        std::string Doc;
        PyMethodDef Def{};
    };
    std::map<std::pair<std::string, std::string>, std::unique_ptr<TMethodDef>> Defs;
};

// Creates the private module's namespace holding the trampolines (new reference, or nullptr with
// the error set); the engine adds the Python half.
PyObject *NewBridgeNamespace();

// Created on first use and never destroyed: handles released during static destruction still
// find it.
TRuntime &Runtime();
// The interpreter exists (running or kept).
bool Alive();

// Holds the interpreter lock (any thread; nests).
class TGil
{
public:
    TGil() : FState(PyApi().PyGILState_Ensure()) {}
    ~TGil() { PyApi().PyGILState_Release(FState); }
    TGil(const TGil &) = delete;
    TGil &operator=(const TGil &) = delete;

private:
    PyGILState_STATE FState;
};

// All below: under the interpreter lock.

inline void DecRef(PyObject *Object)
{
    if (Object != nullptr)
        PyApi().Py_DecRef(Object);
}
inline PyObject *IncRef(PyObject *Object)
{
    if (Object != nullptr)
        PyApi().Py_IncRef(Object);
    return Object;
}
inline PyObject *NewNone()
{
    return IncRef(PyApi().None());
}
inline bool IsDictObject(PyObject *Object)
{
    return Object != nullptr && PyType_FastSubclass(Py_TYPE(Object), Py_TPFLAGS_DICT_SUBCLASS);
}

// A new str from UTF-8 text (invalid bytes replaced).
PyObject *NewText(std::string_view Text);
// The UTF-8 text of a str, or of str() of anything else; nullopt (error cleared) when that raises.
std::optional<std::string> TextOf(PyObject *Object);
PyObject *FromVariant(const TPyVariant &Value);
std::optional<TPyVariant> VariantOf(PyObject *Object);
// An object as a number of the telemetry report (TPyNumberItem, Present set); the error of a
// conversion that raises is cleared.
TPyNumberItem NumberItemOf(PyObject *Object);

// Takes the pending Python error, formatted by the traceback module; clears it.
TPyResult TakeError();
void SetError(PyObject *Type, std::string_view Text);
// Runs Function(Args...) with C++ exceptions turned into a Python RuntimeError.
template <typename TFunction> PyObject *Guarded(TFunction &&Function)
{
    try {
        return Function();
    } catch (const std::exception &Error) {
        SetError(*PyApi().PyExc_RuntimeError, Error.what());
    } catch (...) {
        SetError(*PyApi().PyExc_RuntimeError, "host function failed");
    }
    return nullptr;
}

long Register(TCallback Callback);
void Unregister(long Id);
// A builtin function that calls callback Id with its argument tuple.
PyObject *NewFunction(long Id, const std::string &Name, const std::string &Doc, const std::string &Module);
// Calls a function of the private module by name; new reference or nullptr with the error set.
PyObject *CallBridge(const char *Name, PyObject *Arg1 = nullptr, PyObject *Arg2 = nullptr);

} // namespace pybridge
