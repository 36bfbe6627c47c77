/*
 * Exposes a host value to scripts as an object that the bridge's Variable function creates and a
 * module attribute holds. Install registers a callback pair: the getter asks OnGetData, and the
 * setter runs OnSetData and then OnChange. If either refused the value, the setter raises
 * ValueError instead. Uninstall releases the callback and removes the attribute unless a script
 * has replaced it.
 */
#include "telemetry/PythonVariable.h"

#include "telemetry/PyBridge.h"
#include "telemetry/PythonLog.h"

using namespace pybridge;

TPythonVariable::TPythonVariable(TPythonEngine &Engine, std::string Module, std::string VarName)
    : TPyComponent(Engine), FModule(std::move(Module)), FVarName(std::move(VarName))
{
    Attached();
}

TPythonVariable::~TPythonVariable()
{
    Detaching();
}

bool TPythonVariable::Install()
{
    const TPyApi &api = PyApi();
    TCallback callback;
    callback.GetValue = [this]() -> PyObject * {
        const TPyObject value = OnGetData ? OnGetData() : TPyObject();
        // Python receives a new reference: the handle's object is incremented, and an empty handle
        // becomes None.
        return value.IsValid() ? IncRef(static_cast<PyObject *>(value.Raw())) : NewNone();
    };
    callback.SetValue = [this](PyObject *Value) {
        // Under the interpreter lock: one assignment at a time, whatever thread makes it.
        FRefusal.clear();
        if (OnSetData)
            OnSetData(TPyObject::Borrow(Value));
        if (OnChange)
            OnChange();
        if (FRefusal.empty())
            return true;
        SetError(*PyApi().PyExc_ValueError, FRefusal);
        FRefusal.clear();
        return false;
    };
    FId = Register(std::move(callback));
    PyObject *id = api.PyLong_FromLongLong(FId);
    // Each step runs only if the one before produced its object, so any failure falls through to
    // the error branch below.
    PyObject *name = id != nullptr ? NewText(FVarName) : nullptr;
    PyObject *object = name != nullptr ? CallBridge("Variable", id, name) : nullptr;
    DecRef(name);
    DecRef(id);
    // PyImport_AddModule returns a borrowed module and creates an empty one if the name is not yet
    // in sys.modules.
    PyObject *module = object != nullptr ? api.PyImport_AddModule(FModule.c_str()) : nullptr; // borrowed
    if (module == nullptr || api.PyObject_SetAttrString(module, FVarName.c_str(), object) != 0) {
        DecRef(object);
        Unregister(FId);
        PyBridgeLog(TPyLogLevel::Error, "Unable to create the Python variable " + FModule + "." + FVarName +
                                            ": " + TakeError().Error);
        return false;
    }
    FObject = TPyObject::Steal(object);
    return true;
}

void TPythonVariable::Uninstall()
{
    const TPyApi &api = PyApi();
    Unregister(FId);
    // Take the name away unless a script has put something else there meanwhile.
    if (PyObject *module = api.PyImport_AddModule(FModule.c_str())) {
        PyObject *current = api.PyObject_GetAttrString(module, FVarName.c_str());
        // Compared by identity. The new reference from PyObject_GetAttrString is released below
        // either way.
        if (current != nullptr && current == FObject.Raw())
            api.PyObject_SetAttrString(module, FVarName.c_str(), nullptr);
        DecRef(current);
    }
    api.PyErr_Clear();
    FObject.Reset();
}
