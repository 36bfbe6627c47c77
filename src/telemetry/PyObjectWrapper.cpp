/*
 * Shows a host object to scripts through callbacks registered in the runtime. Install registers
 * one callback for the object (attribute read, assignment, dir) under FId, plus one Call callback
 * per method. Wrap hands FId and the type name to the bridge's HostObject class, whose special
 * methods reach back by that id. Uninstall unregisters every id and sets it to zero. The
 * constructor's Attached and the destructor's Detaching install and uninstall only while the
 * engine is initialised.
 */
#include "telemetry/PyObjectWrapper.h"

#include "telemetry/PyBridge.h"

using namespace pybridge;

TPyObjectWrapper::TPyObjectWrapper(TPythonEngine &Engine, std::string TypeName)
    : TPyComponent(Engine), FTypeName(std::move(TypeName))
{
    Attached();
}

TPyObjectWrapper::~TPyObjectWrapper()
{
    Detaching();
}

void TPyObjectWrapper::AddProperty(std::string Name, TGetter Getter, TSetter Setter)
{
    // Replaces any earlier property of the same name. No registration is needed, because
    // GetAttribute looks properties up on every access.
    FProperties[std::move(Name)] = {std::move(Getter), std::move(Setter)};
}

void TPyObjectWrapper::AddMethod(std::string Name, TMethod Method, std::string Doc)
{
    // operator[] creates the entry when the name is new. An existing entry keeps its Id, and the
    // Call lambda finds the new function by name.
    auto &entry = FMethods[Name];
    entry.Method = std::move(Method);
    entry.Doc = std::move(Doc);
    // Registers at once only when the object itself is already registered and this method has no
    // id yet; otherwise Install registers it later.
    if (FId != 0 && entry.Id == 0) {
        TGil gil;
        InstallMethod(Name, entry);
    }
}

void TPyObjectWrapper::InstallMethod(const std::string &Name, TMethodEntry &Entry)
{
    TCallback callback;
    const std::string qualified = FTypeName + "." + Name;
    // The lambda captures the name, not the entry, and looks the method up again on every call, so
    // the function run is the latest one given to AddMethod.
    callback.Call = [this, Name, qualified](PyObject *Tuple) -> PyObject * {
        const auto found = FMethods.find(Name);
        if (found == FMethods.end() || !found->second.Method) {
            SetError(*PyApi().PyExc_AttributeError, qualified);
            return nullptr;
        }
        // The copy keeps the function alive for the whole call, even if the method replaces its
        // own entry through AddMethod.
        const TMethod method = found->second.Method;
        TPyArgs args(Tuple);
        TPyVariant result;
        const bool ok = method(args, result);
        // A Python error set during the method wins over its return value.
        if (PyApi().PyErr_Occurred() != nullptr)
            return nullptr;
        if (!ok) {
            // Example: a method Close of type MainForm that returns false and leaves no argument
            // error raises RuntimeError("MainForm.Close failed").
            SetError(*PyApi().PyExc_RuntimeError,
                     args.Error().empty() ? qualified + " failed" : args.Error());
            return nullptr;
        }
        // FromVariant's nullptr, with its error set, goes on to Python as the call's failure.
        return FromVariant(result);
    };
    Entry.Id = Register(std::move(callback));
}

void *TPyObjectWrapper::GetAttribute(const std::string &Name)
{
    // Properties are looked up before methods, so a property hides a method of the same name.
    if (const auto property = FProperties.find(Name); property != FProperties.end()) {
        if (!property->second.Getter) {
            SetError(*PyApi().PyExc_AttributeError,
                     "attribute '" + Name + "' of '" + FTypeName + "' is not readable");
            return nullptr;
        }
        return FromVariant(property->second.Getter());
    }
    if (const auto method = FMethods.find(Name); method != FMethods.end() && method->second.Id != 0)
        return NewFunction(method->second.Id, Name, method->second.Doc, FTypeName);
    SetError(*PyApi().PyExc_AttributeError, "'" + FTypeName + "' object has no attribute '" + Name + "'");
    return nullptr;
}

bool TPyObjectWrapper::SetAttribute(const std::string &Name, void *Value)
{
    const auto property = FProperties.find(Name);
    if (property == FProperties.end()) {
        // Assigning to a method name says read-only, while an unknown name says no such attribute,
        // as for a property without a setter.
        const std::string text = FMethods.count(Name) != 0
                                     ? "attribute '" + Name + "' of '" + FTypeName + "' is read-only"
                                     : "'" + FTypeName + "' object has no attribute '" + Name + "'";
        SetError(*PyApi().PyExc_AttributeError, text);
        return false;
    }
    if (!property->second.Setter) {
        SetError(*PyApi().PyExc_AttributeError,
                 "attribute '" + Name + "' of '" + FTypeName + "' is read-only");
        return false;
    }
    // VariantOf accepts only None, bool, int, float and str; anything else makes the assignment
    // raise TypeError.
    const std::optional<TPyVariant> value = VariantOf(static_cast<PyObject *>(Value));
    if (!value) {
        SetError(*PyApi().PyExc_TypeError,
                 "'" + FTypeName + "." + Name + "' takes None, bool, int, float or str");
        return false;
    }
    std::string error;
    // The setter's own error text becomes the ValueError message; an empty text gets a generic
    // one.
    if (!property->second.Setter(*value, error)) {
        SetError(*PyApi().PyExc_ValueError,
                 error.empty() ? "invalid value for '" + FTypeName + "." + Name + "'" : error);
        return false;
    }
    return true;
}

bool TPyObjectWrapper::Install()
{
    TCallback callback;
    // These lambdas capture this. Uninstall unregisters them before the wrapper is destroyed, by
    // way of Detaching.
    callback.GetAttr = [this](const std::string &Name) {
        return static_cast<PyObject *>(GetAttribute(Name));
    };
    callback.SetAttr = [this](const std::string &Name, PyObject *Value) { return SetAttribute(Name, Value); };
    callback.Dir = [this]() -> PyObject * {
        // When PyList_New fails, nullptr goes back with its error set.
        PyObject *names = PyApi().PyList_New(0);
        auto append = [names](const std::string &Name) {
            PyObject *text = NewText(Name);
            if (text != nullptr)
                PyApi().PyList_Append(names, text);
            DecRef(text);
        };
        if (names != nullptr) {
            for (const auto &[name, property] : FProperties)
                append(name);
            for (const auto &[name, method] : FMethods)
                append(name);
        }
        return names;
    };
    // The object's callback is registered first, then one callback per method added so far.
    FId = Register(std::move(callback));
    for (auto &[name, entry] : FMethods)
        InstallMethod(name, entry);
    return true;
}

void TPyObjectWrapper::Uninstall()
{
    Unregister(FId);
    FId = 0;
    for (auto &[name, entry] : FMethods) {
        Unregister(entry.Id);
        entry.Id = 0;
    }
}

TPyObject TPyObjectWrapper::Wrap()
{
    // FId 0 means the object is not registered: the engine has not started, or it has been freed.
    if (FId == 0 || !Alive())
        return {};
    TGil gil;
    PyObject *id = PyApi().PyLong_FromLongLong(FId);
    PyObject *name = id != nullptr ? NewText(FTypeName) : nullptr;
    // Each step runs only when the one before it succeeded. Both temporaries are dropped either
    // way, and DecRef ignores nullptr.
    PyObject *object = name != nullptr ? CallBridge("HostObject", id, name) : nullptr;
    DecRef(name);
    DecRef(id);
    if (object == nullptr) {
        // The error is discarded; the caller sees only the empty handle.
        TakeError();
        return {};
    }
    return TPyObject::Steal(object);
}
