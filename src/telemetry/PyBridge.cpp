// The runtime state, conversions, error capture and the trampolines through which Python reaches
// the host.
#include "telemetry/PyBridge.h"

#include "telemetry/ExitGuard.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/ScriptWatchdog.h"

#include <cstring>
#include <exception>

#include <unistd.h>

namespace pybridge {

TRuntime &Runtime()
{
    // Allocated on first call and never deleted here, so the state stays valid even while other
    // static objects are being destroyed at program exit.
    static TRuntime *runtime = new TRuntime;
    return *runtime;
}

bool Alive()
{
    const TRuntimeState state = Runtime().State;
    // Only these two states count as a usable interpreter; every other state makes Alive false.
    return state == TRuntimeState::Running || state == TRuntimeState::Kept;
}

PyObject *NewText(std::string_view Text)
{
    // The "replace" handler turns bytes that are not valid UTF-8 into U+FFFD instead of failing,
    // so malformed text alone does not make this return nullptr.
    return PyApi().PyUnicode_DecodeUTF8(Text.data(), static_cast<Py_ssize_t>(Text.size()), "replace");
}

std::optional<std::string> TextOf(PyObject *Object)
{
    const TPyApi &api = PyApi();
    if (Object == nullptr)
        return std::nullopt;
    // A str is used as it is but with its own reference, and anything else goes through str().
    // Either way text is owned here, and the single DecRef below releases it.
    PyObject *text = PyUnicode_Check(Object) ? IncRef(Object) : api.PyObject_Str(Object);
    if (text == nullptr) {
        api.PyErr_Clear();
        return std::nullopt;
    }
    std::optional<std::string> result;
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to text, so it is copied into the result before text is released.
    if (const char *utf8 = api.PyUnicode_AsUTF8AndSize(text, &size)) {
        result.emplace(utf8, static_cast<std::size_t>(size));
    } else {
        // Lone surrogates (from surrogateescape and the like) have no UTF-8 form: replace them.
        api.PyErr_Clear();
        if (PyObject *bytes = api.PyUnicode_AsEncodedString(text, "utf-8", "replace")) {
            char *data = nullptr;
            if (api.PyBytes_AsStringAndSize(bytes, &data, &size) == 0)
                result.emplace(data, static_cast<std::size_t>(size));
            DecRef(bytes);
        }
        // Drops any error left by the encoder or the bytes step, so a failed fallback just yields
        // nullopt.
        api.PyErr_Clear();
    }
    DecRef(text);
    return result;
}

PyObject *FromVariant(const TPyVariant &Value)
{
    const TPyApi &api = PyApi();
    struct TVisitor
    {
        const TPyApi &Api;
        PyObject *operator()(std::monostate) const { return NewNone(); }
        PyObject *operator()(std::int64_t Number) const { return Api.PyLong_FromLongLong(Number); }
        PyObject *operator()(double Number) const { return Api.PyFloat_FromDouble(Number); }
        PyObject *operator()(const std::string &Text) const { return NewText(Text); }
        PyObject *operator()(bool Flag) const { return Api.PyBool_FromLong(Flag ? 1 : 0); }
    };
    return std::visit(TVisitor{api}, Value);
}

// Checks types in a fixed order: None, bool, int, float, str. Any other type, and any conversion
// that fails, gives nullopt with no Python error left set.
std::optional<TPyVariant> VariantOf(PyObject *Object)
{
    const TPyApi &api = PyApi();
    if (Object == nullptr)
        return std::nullopt;
    if (Object == api.None())
        return TPyVariant{};
    // bool before int: bool is a subclass of int.
    if (Py_TYPE(Object) == api.PyBool_Type)
        return TPyVariant{Object == api.True()};
    if (PyLong_Check(Object)) {
        int overflow = 0;
        // The overflow flag separates an int too large for 64 bits from a real error. -1 is also a
        // valid value, so the error state is consulted only when -1 comes back.
        const long long number = api.PyLong_AsLongLongAndOverflow(Object, &overflow);
        if (overflow == 0) {
            if (number == -1 && api.PyErr_Occurred() != nullptr) {
                api.PyErr_Clear();
                return std::nullopt;
            }
            return TPyVariant{static_cast<std::int64_t>(number)};
        }
        // Example: 2**70 sets overflow and comes back as the double 1180591620717411303424.0. An
        // int beyond the float range, such as 10**400, raises here and gives nullopt.
        const double wide = api.PyLong_AsDouble(Object);
        if (wide == -1.0 && api.PyErr_Occurred() != nullptr) {
            api.PyErr_Clear();
            return std::nullopt;
        }
        return TPyVariant{wide};
    }
    if (api.PyType_IsSubtype(Py_TYPE(Object), api.PyFloat_Type)) {
        const double number = api.PyFloat_AsDouble(Object);
        if (number == -1.0 && api.PyErr_Occurred() != nullptr) {
            api.PyErr_Clear();
            return std::nullopt;
        }
        return TPyVariant{number};
    }
    if (PyUnicode_Check(Object)) {
        if (std::optional<std::string> text = TextOf(Object))
            return TPyVariant{std::move(*text)};
        return std::nullopt;
    }
    return std::nullopt;
}

// Present is set on every path. Value stays empty for nullptr, for objects with no numeric
// conversion and for conversions that raise.
TPyNumberItem NumberItemOf(PyObject *Object)
{
    const TPyApi &api = PyApi();
    TPyNumberItem item;
    item.Present = true;
    if (Object == nullptr)
        return item;
    const bool plain = Object == api.None() || PyLong_Check(Object) || PyUnicode_Check(Object) ||
                       api.PyType_IsSubtype(Py_TYPE(Object), api.PyFloat_Type);
    if (plain) {
        // Bool, int (an int too large for 64 bits as a float), float and str. What VariantOf
        // refuses of these is an int too large even for a float.
        if (PyLong_Check(Object) && Py_TYPE(Object) != api.PyBool_Type) {
            int overflow = 0;
            const long long number = api.PyLong_AsLongLongAndOverflow(Object, &overflow);
            if (overflow == 0 && !(number == -1 && api.PyErr_Occurred() != nullptr)) {
                item.Value = TPyVariant{static_cast<std::int64_t>(number)};
                return item;
            }
            // Clears whatever the failed 64-bit read may have set before trying the double form,
            // which has its own error check.
            api.PyErr_Clear();
            const double wide = api.PyLong_AsDouble(Object);
            if (wide == -1.0 && api.PyErr_Occurred() != nullptr) {
                api.PyErr_Clear();
                return item;
            }
            item.Value = TPyVariant{wide};
            return item;
        }
        item.Value = VariantOf(Object);
        if (!item.Value)
            api.PyErr_Clear();
        return item;
    }
    // What Python itself takes as a number: an integer by __index__, a real by __float__. Both run
    // the object's own code, which may raise.
    const PyNumberMethods *number = Py_TYPE(Object)->tp_as_number;
    if (number != nullptr && (number->nb_index != nullptr || number->nb_float != nullptr)) {
        // __index__ wins when a type has both, so an integer-like object keeps its exact value.
        // The result is an int or a float, so the recursive call ends in the plain branch.
        PyObject *converted =
            number->nb_index != nullptr ? api.PyNumber_Index(Object) : api.PyNumber_Float(Object);
        if (converted == nullptr) {
            api.PyErr_Clear();
            return item;
        }
        item = NumberItemOf(converted);
        DecRef(converted);
        return item;
    }
    return item;
}

void SetError(PyObject *Type, std::string_view Text)
{
    // The view need not end in a NUL and PyErr_SetString reads a C string, so the text is copied
    // first.
    const std::string text(Text);
    PyApi().PyErr_SetString(Type, text.c_str());
}

namespace {

std::string TypeNameOf(PyObject *Type)
{
    if (Type == nullptr)
        return {};
    // Any failure, such as no __name__ or a name that is not text, leaves an empty name and a
    // cleared error.
    PyObject *name = PyApi().PyObject_GetAttrString(Type, "__name__");
    std::optional<std::string> text = TextOf(name);
    DecRef(name);
    PyApi().PyErr_Clear();
    return text.value_or(std::string());
}

// traceback.format_exception(Type, Value, Traceback) joined; nullopt when formatting raises.
std::optional<std::string> FormatException(PyObject *Type, PyObject *Value, PyObject *Traceback)
{
    const TPyApi &api = PyApi();
    std::optional<std::string> result;
    // Each step runs only when the one before it succeeded, so the first failure leaves the rest
    // null and the releases below cover every path.
    PyObject *module = api.PyImport_ImportModule("traceback");
    PyObject *format = module != nullptr ? api.PyObject_GetAttrString(module, "format_exception") : nullptr;
    PyObject *lines =
        format != nullptr
            ? api.PyObject_CallFunctionObjArgs(format, Type, Value != nullptr ? Value : api.None(),
                                               Traceback != nullptr ? Traceback : api.None(), nullptr)
            : nullptr;
    PyObject *empty = lines != nullptr ? NewText("") : nullptr;
    PyObject *joined = empty != nullptr ? api.PyUnicode_Join(empty, lines) : nullptr;
    if (joined != nullptr)
        result = TextOf(joined);
    DecRef(joined);
    DecRef(empty);
    DecRef(lines);
    DecRef(format);
    DecRef(module);
    // Whatever formatting raised is dropped, so no new error is left pending for the caller.
    api.PyErr_Clear();
    return result;
}

} // namespace

TPyResult TakeError()
{
    const TPyApi &api = PyApi();
    TPyResult result;
    result.Ok = false;
    PyObject *type = nullptr;
    PyObject *value = nullptr;
    PyObject *traceback = nullptr;
    // Fetch takes the pending exception out of the interpreter and hands its three references to
    // this function, which releases them at the end.
    api.PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) {
        result.Error = "Python reported a failure without an exception";
        return result;
    }
    // The value may still be raw arguments rather than an instance. Normalizing turns it into an
    // exception object that format_exception and str() can format.
    api.PyErr_NormalizeException(&type, &value, &traceback);
    result.ExceptionType = TypeNameOf(type);
    if (std::optional<std::string> text = FormatException(type, value, traceback)) {
        result.Error = std::move(*text);
    } else {
        // The traceback module itself failed (broken standard library, a raising __str__): say at
        // least what was raised.
        result.Error = result.ExceptionType;
        if (std::optional<std::string> message = TextOf(value); message && !message->empty())
            result.Error += ": " + *message;
    }
    // format_exception ends each line with a newline, so "...ValueError: bad\n" is kept as
    // "...ValueError: bad".
    while (!result.Error.empty() && result.Error.back() == '\n')
        result.Error.pop_back();
    DecRef(traceback);
    DecRef(value);
    DecRef(type);
    api.PyErr_Clear();
    return result;
}

long Register(TCallback Callback)
{
    TRuntime &runtime = Runtime();
    // Ids only grow and are never handed out again. A Python function that outlives its
    // registration therefore finds no entry and raises, instead of reaching another callback.
    const long id = runtime.NextId++;
    runtime.Callbacks.emplace(id, std::move(Callback));
    return id;
}

void Unregister(long Id)
{
    Runtime().Callbacks.erase(Id);
}

namespace {

// The callback behind the id a trampoline got, or nullptr with the error set.
const TCallback *FindCallback(PyObject *IdObject)
{
    int overflow = 0;
    // A null IdObject reads as -1, and so does an int that does not fit, which sets only overflow.
    // An object that is not an int raises TypeError and ends the lookup.
    const long long id = IdObject != nullptr ? PyApi().PyLong_AsLongLongAndOverflow(IdObject, &overflow) : -1;
    if (PyApi().PyErr_Occurred() != nullptr)
        return nullptr;
    const auto found = Runtime().Callbacks.find(static_cast<long>(id));
    if (found == Runtime().Callbacks.end()) {
        SetError(*PyApi().PyExc_RuntimeError, "the host object behind this name is no longer available");
        return nullptr;
    }
    // The pointer stays valid only while that entry is registered, which is why each trampoline
    // copies the handler it needs before calling it.
    return &found->second;
}

// The function objects of host modules and methods: Self is the callback's id.
PyObject *CallTrampoline(PyObject *Self, PyObject *Args)
{
    const TCallback *callback = FindCallback(Self);
    if (callback == nullptr)
        return nullptr;
    // A copy: the handler may remove its own registration (a host that frees its module).
    auto call = callback->Call;
    if (!call) {
        SetError(*PyApi().PyExc_TypeError, "the host object is not callable");
        return nullptr;
    }
    return Guarded([&] { return call(Args); });
}

PyObject *VarGet(PyObject *, PyObject *Args)
{
    PyObject *id = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "O:_var_get", &id))
        return nullptr;
    const TCallback *callback = FindCallback(id);
    if (callback == nullptr)
        return nullptr;
    auto get = callback->GetValue;
    // A variable without a getter reads as None.
    return Guarded([&]() -> PyObject * { return get ? get() : NewNone(); });
}

PyObject *VarSet(PyObject *, PyObject *Args)
{
    PyObject *id = nullptr;
    PyObject *value = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "OO:_var_set", &id, &value))
        return nullptr;
    const TCallback *callback = FindCallback(id);
    if (callback == nullptr)
        return nullptr;
    auto set = callback->SetValue;
    // A variable without a setter accepts and drops the value. A false from the setter becomes a
    // failed call, so the setter must have set the Python error first.
    return Guarded([&]() -> PyObject * { return !set || set(value) ? NewNone() : nullptr; });
}

PyObject *ObjGet(PyObject *, PyObject *Args)
{
    PyObject *id = nullptr;
    const char *name = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "Os:_obj_get", &id, &name))
        return nullptr;
    const TCallback *callback = FindCallback(id);
    if (callback == nullptr)
        return nullptr;
    auto get = callback->GetAttr;
    const std::string attribute(name);
    return Guarded([&]() -> PyObject * {
        if (!get) {
            // A host object without a getter has no attributes: every read raises AttributeError
            // with the attribute's name as the message.
            SetError(*PyApi().PyExc_AttributeError, attribute);
            return nullptr;
        }
        return get(attribute);
    });
}

PyObject *ObjSet(PyObject *, PyObject *Args)
{
    PyObject *id = nullptr;
    const char *name = nullptr;
    PyObject *value = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "OsO:_obj_set", &id, &name, &value))
        return nullptr;
    const TCallback *callback = FindCallback(id);
    if (callback == nullptr)
        return nullptr;
    auto set = callback->SetAttr;
    const std::string attribute(name);
    return Guarded([&]() -> PyObject * {
        if (!set) {
            SetError(*PyApi().PyExc_AttributeError, attribute);
            return nullptr;
        }
        return set(attribute, value) ? NewNone() : nullptr;
    });
}

PyObject *ObjDir(PyObject *, PyObject *Args)
{
    PyObject *id = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "O:_obj_dir", &id))
        return nullptr;
    const TCallback *callback = FindCallback(id);
    if (callback == nullptr)
        return nullptr;
    auto dir = callback->Dir;
    // Without a Dir handler the object lists no names.
    return Guarded([&]() -> PyObject * { return dir ? dir() : PyApi().PyList_New(0); });
}

// sys.stdout and sys.stderr write here: the current engine's output, or nowhere.
PyObject *WriteOutput(PyObject *, PyObject *Args)
{
    const char *text = nullptr;
    Py_ssize_t size = 0;
    // s# gives a pointer and a length (a Py_ssize_t, as PY_SSIZE_T_CLEAN requires), so text
    // containing NUL characters is written in full.
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "s#:_write", &text, &size))
        return nullptr;
    // With no engine or no output the text is dropped, but the call still returns None, so writing
    // succeeds from the script's side.
    TPythonEngine *engine = Runtime().Current;
    if (engine != nullptr && engine->Output() != nullptr) {
        const std::string_view piece(text, static_cast<std::size_t>(size));
        if (PyObject *result = Guarded([&] {
                engine->Output()->Write(piece);
                return NewNone();
            }))
            return result;
        return nullptr;
    }
    return NewNone();
}

// The Python-level handler of the watchdog's signal calls this: ScriptTimeout while overdue.
PyObject *WatchdogCheck(PyObject *, PyObject *)
{
    std::string reason;
    // While overdue, the timeout surfaces as the runtime's ScriptTimeout exception with the
    // watchdog's reason as its message. Otherwise the call returns None and the script goes on.
    if (TScriptWatchdog::Instance().Overdue(&reason)) {
        SetError(Runtime().ScriptTimeout, reason);
        return nullptr;
    }
    return NewNone();
}

// The replaced exit functions call this with what the script tried.
PyObject *Refuse(PyObject *, PyObject *Args)
{
    const char *what = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "s:_refuse", &what))
        return nullptr;
    return RefuseExit(what);
}

// sys.exit() and the exit() and quit() of the interactive prompt call this before they raise
// SystemExit.
PyObject *ScriptExit(PyObject *, PyObject *Args)
{
    const char *what = nullptr;
    if (!PyApi()._PyArg_ParseTuple_SizeT(Args, "s:_script_exit", &what))
        return nullptr;
    ReportScriptExit(what);
    return NewNone();
}

// PyCMethod_New keeps a pointer to its PyMethodDef, so these entries sit in static storage for the
// whole run. The METH_NOARGS entry is called with a null second argument.
PyMethodDef BridgeFunctions[] = {
    {"_var_get", &VarGet, METH_VARARGS, nullptr},
    {"_var_set", &VarSet, METH_VARARGS, nullptr},
    {"_obj_get", &ObjGet, METH_VARARGS, nullptr},
    {"_obj_set", &ObjSet, METH_VARARGS, nullptr},
    {"_obj_dir", &ObjDir, METH_VARARGS, nullptr},
    {"_write", &WriteOutput, METH_VARARGS, nullptr},
    {"_watchdog_check", &WatchdogCheck, METH_NOARGS, nullptr},
    {"_refuse", &Refuse, METH_VARARGS, nullptr},
    {"_script_exit", &ScriptExit, METH_VARARGS, nullptr},
};

} // namespace

PyObject *NewFunction(long Id, const std::string &Name, const std::string &Doc, const std::string &Module)
{
    const TPyApi &api = PyApi();
    TRuntime &runtime = Runtime();
    // Definitions are shared per name and doc, each behind its own unique_ptr in the runtime. The
    // function objects keep pointers to the def, and ml_name and ml_doc point into the stored
    // strings, so growing the map must not move a def.
    auto &slot = runtime.Defs[{Name, Doc}];
    if (!slot) {
        slot = std::make_unique<TRuntime::TMethodDef>();
        slot->Name = Name;
        slot->Doc = Doc;
        slot->Def.ml_name = slot->Name.c_str();
        slot->Def.ml_meth = &CallTrampoline;
        slot->Def.ml_flags = METH_VARARGS;
        // An empty doc leaves ml_doc null, so the function's __doc__ is None.
        slot->Def.ml_doc = slot->Doc.empty() ? nullptr : slot->Doc.c_str();
    }
    // The id becomes the function's self, which CallTrampoline receives as Self and resolves
    // through FindCallback; the module name fills __module__. The new function holds its own
    // references to both, so the local ones are dropped.
    PyObject *self = api.PyLong_FromLongLong(Id);
    PyObject *module = self != nullptr ? NewText(Module) : nullptr;
    PyObject *function = module != nullptr ? api.PyCMethod_New(&slot->Def, self, module, nullptr) : nullptr;
    DecRef(module);
    DecRef(self);
    return function;
}

PyObject *CallBridge(const char *Name, PyObject *Arg1, PyObject *Arg2)
{
    const TPyApi &api = PyApi();
    PyObject *bridge = Runtime().Bridge;
    if (bridge == nullptr) {
        SetError(*api.PyExc_RuntimeError, "the Python bridge is not set up");
        return nullptr;
    }
    PyObject *key = NewText(Name);
    // Borrowed: the entry belongs to the bridge dict, so it is not released here.
    PyObject *function = key != nullptr ? api.PyDict_GetItemWithError(bridge, key) : nullptr; // borrowed
    DecRef(key);
    if (function == nullptr) {
        // A missing key leaves no error, but a failed lookup does; only the first case gets this
        // message, and the second keeps its own.
        if (api.PyErr_Occurred() == nullptr)
            SetError(*api.PyExc_RuntimeError, std::string("the Python bridge lacks ") + Name);
        return nullptr;
    }
    // The argument list ends at the first nullptr: with Arg2 null the function gets one argument,
    // and with Arg1 null it gets none.
    return api.PyObject_CallFunctionObjArgs(function, Arg1, Arg2, nullptr);
}

PyObject *NewBridgeNamespace()
{
    const TPyApi &api = PyApi();
    // The module serves only to make a fresh dict. The dict takes its own reference before the
    // module is released, and the caller owns the returned reference.
    PyObject *module = api.PyModule_New("_xqz_bridge");
    if (module == nullptr)
        return nullptr;
    PyObject *dict = IncRef(api.PyModule_GetDict(module));
    DecRef(module);
    // Code run with this dict as its globals finds the builtins through __builtins__.
    if (api.PyDict_SetItemString(dict, "__builtins__", api.PyEval_GetBuiltins()) != 0) {
        DecRef(dict);
        return nullptr;
    }
    PyObject *moduleName = NewText("_xqz_bridge");
    for (PyMethodDef &def : BridgeFunctions) {
        PyObject *function = api.PyCMethod_New(&def, nullptr, moduleName, nullptr);
        if (function == nullptr || api.PyDict_SetItemString(dict, def.ml_name, function) != 0) {
            DecRef(function);
            DecRef(moduleName);
            DecRef(dict);
            return nullptr;
        }
        DecRef(function);
    }
    DecRef(moduleName);
    // Python code of the bridge reads these as plain ints: the watchdog's signal number and the
    // program's process id.
    const std::pair<const char *, long long> numbers[] = {
        {"_watchdog_signal", TScriptWatchdog::WatchdogSignal()},
        {"_program_pid", static_cast<long long>(::getpid())},
    };
    for (const auto &[name, value] : numbers) {
        PyObject *number = api.PyLong_FromLongLong(value);
        if (number == nullptr || api.PyDict_SetItemString(dict, name, number) != 0) {
            DecRef(number);
            DecRef(dict);
            return nullptr;
        }
        DecRef(number);
    }
    return dict;
}

} // namespace pybridge

const TPyApi &PyApi()
{
    // The table lives inside the runtime state, which is never freed, so the returned reference
    // stays valid for the rest of the run.
    return pybridge::Runtime().Api;
}
