/*
 * Builds a host module for the embedded engine. Each handler given to AddMethod is kept in
 * FMethods and becomes a Python function tied to a registered callback id. Install creates the
 * module, enters it in sys.modules under FName and adds every method. A method added while the
 * module exists is installed at once under the interpreter lock. Uninstall releases the callbacks
 * and removes the sys.modules entry. A handler's false result or a pending Python error becomes an
 * exception in the calling script.
 */
#include "telemetry/PythonModule.h"

#include "telemetry/PyBridge.h"
#include "telemetry/PythonLog.h"

#include <cstdarg>

using namespace pybridge;

bool TPyArgs::Parse(const char *Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    // A nonzero result means the arguments fit the format; zero leaves the interpreter's error set
    // for the caller.
    const int parsed = PyApi()._PyArg_VaParse_SizeT(static_cast<PyObject *>(FTuple), Format, arguments);
    va_end(arguments);
    return parsed != 0;
}

std::size_t TPyArgs::Count() const
{
    const Py_ssize_t size = PyApi().PyTuple_Size(static_cast<PyObject *>(FTuple));
    // A negative size, which the API returns on error, reads as no arguments.
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

TPythonModule::TPythonModule(TPythonEngine &Engine, std::string ModuleName)
    : TPyComponent(Engine), FName(std::move(ModuleName))
{
    Attached();
}

TPythonModule::~TPythonModule()
{
    Detaching();
}

void TPythonModule::AddMethod(std::string Name, TFunction Handler, std::string Doc)
{
    // Id stays 0 until InstallMethod registers a callback for the method.
    FMethods.push_back({std::move(Name), std::move(Handler), std::move(Doc), 0});
    if (FModule.IsValid()) {
        TGil gil;
        InstallMethod(FMethods.back());
    }
}

bool TPythonModule::SetVar(std::string_view Name, const TPyObject &Value)
{
    if (!FModule.IsValid() || !Value.IsValid())
        return false;
    TGil gil;
    const std::string name(Name);
    if (PyApi().PyObject_SetAttrString(static_cast<PyObject *>(FModule.Raw()), name.c_str(),
                                       static_cast<PyObject *>(Value.Raw())) != 0) {
        PyBridgeLog(TPyLogLevel::Error, "Unable to set " + FName + "." + name + ": " + TakeError().Error);
        return false;
    }
    return true;
}

bool TPythonModule::InstallMethod(TMethod &Method)
{
    const std::string qualified = FName + "." + Method.Name;
    TCallback callback;
    // By index, not by reference: FMethods may grow and move its items.
    const std::size_t index = static_cast<std::size_t>(&Method - FMethods.data());
    callback.Call = [this, index, qualified](PyObject *Tuple) -> PyObject * {
        TPyArgs args(Tuple);
        // The handler is copied out before the call, so a handler that calls AddMethod and grows
        // FMethods does not run from a moved item.
        const TFunction handler = FMethods[index].Handler;
        const bool ok = handler && handler(args);
        // An error already set, such as the TypeError from Parse, wins over the handler's own
        // text.
        if (PyApi().PyErr_Occurred() != nullptr)
            return nullptr;
        if (!ok) {
            SetError(args.IsValueError() ? *PyApi().PyExc_ValueError : *PyApi().PyExc_RuntimeError,
                     args.Error().empty() ? qualified + " failed" : args.Error());
            return nullptr;
        }
        return NewNone();
    };
    Method.Id = Register(std::move(callback));
    PyObject *function = NewFunction(Method.Id, Method.Name, Method.Doc, FName);
    if (function == nullptr || PyApi().PyObject_SetAttrString(static_cast<PyObject *>(FModule.Raw()),
                                                              Method.Name.c_str(), function) != 0) {
        DecRef(function);
        // Unregistered and reset to 0, so the failed method leaves no live callback behind.
        Unregister(Method.Id);
        Method.Id = 0;
        PyBridgeLog(TPyLogLevel::Error,
                    "Unable to add the Python function " + qualified + ": " + TakeError().Error);
        return false;
    }
    // Setting the attribute took a reference of its own, so ours is dropped here as on the failure
    // path.
    DecRef(function);
    return true;
}

bool TPythonModule::Install()
{
    const TPyApi &api = PyApi();
    PyObject *module = api.PyModule_New(FName.c_str());
    if (module == nullptr ||
        api.PyDict_SetItemString(api.PyImport_GetModuleDict(), FName.c_str(), module) != 0) {
        DecRef(module);
        PyBridgeLog(TPyLogLevel::Error,
                    "Unable to create the Python module " + FName + ": " + TakeError().Error);
        return false;
    }
    // Steal takes over the reference PyModule_New returned; sys.modules keeps its own.
    FModule = TPyObject::Steal(module);
    // A function that cannot be added is logged; the module and its other functions stay.
    for (TMethod &method : FMethods)
        InstallMethod(method);
    return true;
}

void TPythonModule::Uninstall()
{
    const TPyApi &api = PyApi();
    for (TMethod &method : FMethods) {
        // Every method's callback is released and its Id reset, whether its install succeeded or
        // not.
        Unregister(method.Id);
        method.Id = 0;
    }
    PyObject *modules = api.PyImport_GetModuleDict();
    PyObject *key = NewText(FName);
    PyObject *current = key != nullptr ? api.PyDict_GetItemWithError(modules, key) : nullptr; // borrowed
    // The entry goes only if it is still this module; a script may have put another object under
    // the name. A failed lookup leaves current null.
    if (current != nullptr && current == FModule.Raw())
        api.PyDict_DelItemString(modules, FName.c_str());
    DecRef(key);
    // Errors from the lookup or the deletion are dropped, since Uninstall cannot report them.
    api.PyErr_Clear();
    FModule.Reset();
}
