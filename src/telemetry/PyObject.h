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

// A Python value as the rest of the program sees it: None, int, float, str or bool.
using TPyVariant = std::variant<std::monostate, std::int64_t, double, std::string, bool>;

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

private:
    void *FObject = nullptr;
    std::uint64_t FGeneration = 0;
};

// A new Python object for a variant (None, int, float, str, bool); empty when no engine runs.
TPyObject PyObjectFromVariant(const TPyVariant &Value);
