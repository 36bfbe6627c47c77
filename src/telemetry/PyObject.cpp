/*
 * Implements the handle to a Python object that code outside the bridge holds. Each handle pairs a
 * PyObject pointer with the runtime's Generation at the moment it was taken. IsValid compares that
 * generation with the current one and checks Alive(), so a handle left over from an ended
 * interpreter reads as empty, and releasing it does no DecRef. Copies, releases and the accessors
 * take the interpreter lock themselves through TGil, while moves only pass the pointer along and
 * need no lock. DictNumbers keeps Python key strings in a TPyDictKeys across calls and makes them
 * again once the interpreter that made them has ended.
 */
#include "telemetry/PyObject.h"

#include "telemetry/PyBridge.h"

using namespace pybridge;

// Takes no lock, since it only records the pointer and the current generation. A nullptr, or a
// pointer offered while no interpreter exists, gives an empty handle.
TPyObject TPyObject::Steal(void *Raw)
{
    TPyObject object;
    if (Raw != nullptr && Alive()) {
        object.FObject = Raw;
        object.FGeneration = Runtime().Generation.load();
    }
    return object;
}

TPyObject TPyObject::Borrow(void *Raw)
{
    if (Raw == nullptr || !Alive())
        return {};
    TGil gil;
    // The IncRef gives the handle a reference of its own; the caller's borrowed reference is left
    // as it was.
    return Steal(IncRef(static_cast<PyObject *>(Raw)));
}

TPyObject::TPyObject(const TPyObject &Other)
{
    // Copying an empty or stale handle gives an empty handle, never a pointer into an ended
    // interpreter.
    if (Other.IsValid()) {
        TGil gil;
        FObject = IncRef(static_cast<PyObject *>(Other.FObject));
        FGeneration = Other.FGeneration;
    }
}

TPyObject::TPyObject(TPyObject &&Other) noexcept
    : FObject(std::exchange(Other.FObject, nullptr)), FGeneration(std::exchange(Other.FGeneration, 0))
{
}

TPyObject &TPyObject::operator=(const TPyObject &Other)
{
    // Copy first, then move: the new reference is taken before Reset drops the old one, and
    // self-assignment is skipped.
    if (this != &Other) {
        TPyObject copy(Other);
        *this = std::move(copy);
    }
    return *this;
}

TPyObject &TPyObject::operator=(TPyObject &&Other) noexcept
{
    if (this != &Other) {
        // The reference currently held is released under the lock before Other's pointer and
        // generation are taken over.
        Reset();
        FObject = std::exchange(Other.FObject, nullptr);
        FGeneration = std::exchange(Other.FGeneration, 0);
    }
    return *this;
}

TPyObject::~TPyObject()
{
    Reset();
}

bool TPyObject::IsValid() const
{
    // Example: a handle taken at generation 3 reads as invalid once a Py_FinalizeEx has moved
    // Generation to 4, even if a new interpreter is running by then.
    return FObject != nullptr && FGeneration == Runtime().Generation.load() && Alive();
}

void TPyObject::Reset()
{
    // Only a valid handle is decremented; a stale one's object went with its interpreter.
    if (IsValid()) {
        TGil gil;
        DecRef(static_cast<PyObject *>(FObject));
    }
    // A reference from an interpreter that has ended went with it.
    FObject = nullptr;
    FGeneration = 0;
}

void *TPyObject::Raw() const
{
    return IsValid() ? FObject : nullptr;
}

bool TPyObject::IsDict() const
{
    return IsValid() && IsDictObject(static_cast<PyObject *>(FObject));
}

bool TPyObject::IsNone() const
{
    // None is a singleton, so comparing pointers is enough.
    return IsValid() && FObject == PyApi().None();
}

TPyObject TPyObject::DictItem(std::string_view Key) const
{
    if (!IsDict())
        return {};
    TGil gil;
    const TPyApi &api = PyApi();
    // NewText may fail and leave key null with an error set. The lookup is then skipped, and the
    // clear below drops that error.
    PyObject *key = NewText(Key);
    PyObject *item =
        key != nullptr ? api.PyDict_GetItemWithError(static_cast<PyObject *>(FObject), key) : nullptr;
    DecRef(key);
    // PyDict_GetItemWithError returns null both for a missing key (no error) and for a lookup that
    // raised; one clear covers both cases.
    if (item == nullptr) {
        api.PyErr_Clear();
        return {};
    }
    // The item is borrowed from the dict; IncRef gives the handle a reference of its own.
    return Steal(IncRef(item));
}

void TPyObject::DictNumbers(const TPyDictKeys &Keys, std::vector<TPyNumberItem> &Out) const
{
    // Every slot starts as absent, so a handle that is not a dict returns all Present=false.
    Out.assign(Keys.FNames.size(), TPyNumberItem{});
    if (!IsDict())
        return;
    TGil gil;
    const TPyApi &api = PyApi();
    // Made again after the interpreter that made them ended (the handles then read as empty).
    if (Keys.FKeys.size() != Keys.FNames.size() || (!Keys.FKeys.empty() && !Keys.FKeys.front().IsValid())) {
        Keys.FKeys.clear();
        for (const std::string &name : Keys.FNames) {
            PyObject *key = NewText(name);
            // A failed string still takes its slot as an empty handle, so indexes keep matching
            // FNames; that name then reads as absent.
            if (key == nullptr)
                api.PyErr_Clear();
            Keys.FKeys.push_back(Steal(key));
        }
    }
    for (std::size_t i = 0; i < Keys.FKeys.size(); ++i) {
        PyObject *key = static_cast<PyObject *>(Keys.FKeys[i].FObject);
        PyObject *item =
            key != nullptr ? api.PyDict_GetItemWithError(static_cast<PyObject *>(FObject), key) : nullptr;
        if (item == nullptr) {
            // Absent, or the lookup raised (a key of the dict whose comparison raises): refused.
            if (api.PyErr_Occurred() != nullptr) {
                // A lookup that raised marks the item present with Value left empty: the item is
                // there but refused.
                Out[i].Present = true;
                api.PyErr_Clear();
            }
            continue;
        }
        // Borrowed from the dict: held while it is converted (the conversion may run the item's
        // own code, which may change the dict).
        IncRef(item);
        Out[i] = NumberItemOf(item);
        DecRef(item);
    }
}

bool TPyObject::SetDictItem(std::string_view Key, const TPyObject &Value) const
{
    if (!IsDict() || !Value.IsValid())
        return false;
    TGil gil;
    const TPyApi &api = PyApi();
    PyObject *key = NewText(Key);
    // Short-circuit: no store happens when the key could not be made. The local key is dropped
    // after the store.
    const bool stored = key != nullptr && api.PyDict_SetItem(static_cast<PyObject *>(FObject), key,
                                                             static_cast<PyObject *>(Value.FObject)) == 0;
    DecRef(key);
    if (!stored)
        api.PyErr_Clear();
    return stored;
}

TPyObject TPyObject::Attr(std::string_view Name, std::string *Error) const
{
    if (!IsValid()) {
        if (Error != nullptr)
            *Error = "no Python object";
        return {};
    }
    TGil gil;
    const std::string name(Name);
    PyObject *attribute = PyApi().PyObject_GetAttrString(static_cast<PyObject *>(FObject), name.c_str());
    if (attribute == nullptr) {
        // TakeError formats and clears the error, so it cannot surface in a later unrelated call.
        TPyResult failure = TakeError();
        if (Error != nullptr)
            *Error = std::move(failure.Error);
        return {};
    }
    // PyObject_GetAttrString returns a new reference, hence Steal rather than Borrow.
    return Steal(attribute);
}

std::optional<std::string> TPyObject::ToText() const
{
    if (!IsValid())
        return std::nullopt;
    TGil gil;
    return TextOf(static_cast<PyObject *>(FObject));
}

std::optional<TPyVariant> TPyObject::ToVariant() const
{
    if (!IsValid())
        return std::nullopt;
    TGil gil;
    return VariantOf(static_cast<PyObject *>(FObject));
}

TPyObject PyObjectFromVariant(const TPyVariant &Value)
{
    // Without an interpreter, no lock can be taken.
    if (!Alive())
        return {};
    TGil gil;
    PyObject *object = FromVariant(Value);
    // A failed conversion has its error cleared, and Steal of nullptr gives an empty handle.
    if (object == nullptr)
        PyApi().PyErr_Clear();
    return TPyObject::Steal(object);
}
