#pragma once
// Shows an object of the host to scripts (plugins.MainForm): Wrap makes a Python object whose
// attributes are the properties and methods given here, read, assigned and called by reference to
// the host. The host must outlive the wrapper; once the wrapper is gone, the script's object raises
// RuntimeError on every use instead of reaching a host that may no longer exist.

#include "telemetry/PyObject.h"
#include "telemetry/PythonEngine.h"
#include "telemetry/PythonModule.h"

#include <functional>
#include <map>
#include <string>

class TPyObjectWrapper final : public TPyComponent
{
public:
    using TGetter = std::function<TPyVariant()>;
    // False refuses the value: the assignment raises ValueError(Error).
    using TSetter = std::function<bool(const TPyVariant &Value, std::string &Error)>;
    // Returns the call's result in Result (None when left alone); false raises like a host
    // module function.
    using TMethod = std::function<bool(TPyArgs &Args, TPyVariant &Result)>;

    // TypeName is what scripts see in messages and repr().
    TPyObjectWrapper(TPythonEngine &Engine, std::string TypeName);
    ~TPyObjectWrapper() override;

    // A property without a setter is read-only.
    void AddProperty(std::string Name, TGetter Getter, TSetter Setter = {});
    void AddMethod(std::string Name, TMethod Method, std::string Doc = {});

    // A new script object for the host; empty while the engine does not run.
    TPyObject Wrap();

protected:
    bool Install() override;
    void Uninstall() override;

private:
    struct TProperty
    {
        TGetter Getter;
        TSetter Setter;
    };
    struct TMethodEntry
    {
        TMethod Method;
        std::string Doc;
        long Id = 0;
    };
    void InstallMethod(const std::string &Name, TMethodEntry &Entry);
    void *GetAttribute(const std::string &Name);
    bool SetAttribute(const std::string &Name, void *Value);

    std::string FTypeName;
    std::map<std::string, TProperty> FProperties;
    std::map<std::string, TMethodEntry> FMethods;
    long FId = 0;
};
