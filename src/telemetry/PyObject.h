#pragma once
// A counted reference to an object of the embedded Python engine, for code that must not see the
// Python headers (everything outside the bridge).
//
// A reference taken in one run of the interpreter is not carried into the next: once the engine
// that made it has ended, the handle reads as empty and its release does nothing. Copying and
// releasing take the interpreter's lock themselves, so handles may be kept anywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A Python value as the rest of the program sees it: None, int, float, str or bool.
using TPyVariant = std::variant<std::monostate, std::int64_t, double, std::string, bool>;

class TPyDictKeys;

// A dict item that is to be a number. None, bool, int, float and str (and their subclasses) come
// as they are, for the caller to judge; another object that Python itself treats as a number (it
// has __index__ or __float__: Fraction, Decimal, a numpy scalar) comes as the int or float it gives.
// Anything else (a list, a dict, complex, bytes), and a reading or conversion that raises (an int
// too large for a float, a raising __float__), is refused: Value stays empty and the error is
// cleared.
struct TPyNumberItem
{
    bool Present = false;
    std::optional<TPyVariant> Value; // nullopt when refused
};

class TPyObject
{
public:
    TPyObject() = default;
    TPyObject(const TPyObject &Other);
    TPyObject(TPyObject &&Other) noexcept;
    TPyObject &operator=(const TPyObject &Other);
    TPyObject &operator=(TPyObject &&Other) noexcept;
    ~TPyObject();

    // Takes over a new reference (Raw is a PyObject*). For the bridge's own code.
    static TPyObject Steal(void *Raw);
    // Adds a reference of its own to a borrowed one.
    static TPyObject Borrow(void *Raw);

    // False for an empty handle and for one whose interpreter has ended.
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    void Reset();
    // The PyObject*, or nullptr when not valid. The reference stays with this handle.
    void *Raw() const;

    bool IsDict() const;
    bool IsNone() const;
    // The item stored under Key in a dict; empty when this is not a dict, the key is missing or the
    // lookup raised (the error is dropped).
    TPyObject DictItem(std::string_view Key) const;
    // Stores Value under Key in a dict; false when this is not a dict or the store raised.
    bool SetDictItem(std::string_view Key, const TPyObject &Value) const;
    // The attribute Name; empty when it is missing or reading it raised (the error text goes to
    // Error when given).
    TPyObject Attr(std::string_view Name, std::string *Error = nullptr) const;
    // str() of the object as UTF-8; nullopt when str() raises.
    std::optional<std::string> ToText() const;
    // bool, int, float, str and None as a variant; nullopt for other types. An int that does not
    // fit 64 bits comes back as a float.
    std::optional<TPyVariant> ToVariant() const;
    // For each of Keys, its item of this dict as a number (see TPyNumberItem; every key is absent
    // when this is not a dict), in one go: one taking of the interpreter's lock, and key strings
    // made once per interpreter rather than on every lookup. Out is resized to the number of keys.
    void DictNumbers(const TPyDictKeys &Keys, std::vector<TPyNumberItem> &Out) const;

private:
    void *FObject = nullptr;
    std::uint64_t FGeneration = 0;
};

// Names looked up in dicts again and again (the telemetry report's fifteen on every tick). Their
// Python strings are made on first use in each run of the interpreter and kept with their hashes.
class TPyDictKeys
{
public:
    explicit TPyDictKeys(std::vector<std::string> Names) : FNames(std::move(Names)) {}
    const std::vector<std::string> &Names() const { return FNames; }

private:
    friend class TPyObject;
    std::vector<std::string> FNames;
    mutable std::vector<TPyObject> FKeys;
};

// A new Python object for a variant (None, int, float, str, bool); empty when no engine runs.
TPyObject PyObjectFromVariant(const TPyVariant &Value);
