#pragma once
// A module of the host ("plugins", "utils"): registered in sys.modules so that scripts import it,
// with functions whose handlers unpack the argument tuple by a format and return None.

#include "telemetry/PythonEngine.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The arguments a script passed to a host function. Only valid during the handler's call.
class TPyArgs
{
public:
    explicit TPyArgs(void *Tuple) : FTuple(Tuple) {}

    // Unpacks the arguments like PyArg_ParseTuple ("s:Log", "is:SetPattern": "s" gives a
    // const char* to UTF-8 text, "i" an int). False when they do not fit: the script then gets
    // the TypeError that says why, once the handler returns.
    bool Parse(const char *Format, ...);
    std::size_t Count() const;
    // Makes the call raise RuntimeError(Text) in the script once the handler returns false, or
    // ValueError(Text) for an argument of the right type but an invalid value.
    void SetError(std::string Text) { FError = std::move(Text); }
    void SetValueError(std::string Text)
    {
        FError = std::move(Text);
        FValueError = true;
    }
    const std::string &Error() const { return FError; }
    bool IsValueError() const { return FValueError; }

private:
    void *FTuple;
    std::string FError;
    bool FValueError = false;
};

class TPythonModule final : public TPyComponent
{
public:
    // True: the call returns None. False: it raises (the parse error, or the text given to
    // SetError).
    using TFunction = std::function<bool(TPyArgs &Args)>;

    TPythonModule(TPythonEngine &Engine, std::string ModuleName);
    ~TPythonModule() override;

    void AddMethod(std::string Name, TFunction Handler, std::string Doc);
    // Sets a module attribute (plugins.MainForm); false while the engine does not run.
    bool SetVar(std::string_view Name, const TPyObject &Value);
    // The module object; empty while the engine does not run.
    TPyObject Module() const { return FModule; }
    std::string ModuleName() const override { return FName; }

protected:
    bool Install() override;
    void Uninstall() override;

private:
    struct TMethod
    {
        std::string Name;
        TFunction Handler;
        std::string Doc;
        long Id = 0;
    };
    bool InstallMethod(TMethod &Method);

    std::string FName;
    std::vector<TMethod> FMethods;
    TPyObject FModule;
};
