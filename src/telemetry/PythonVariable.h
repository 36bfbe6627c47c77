#pragma once
// A variable that scripts share with the host: an object Name in a module (normally "__main__")
// whose attribute Value (in any spelling: value, VALUE) is read through OnGetData, and whose every
// assignment calls OnSetData with the new object and then OnChange. The handlers run under the
// interpreter lock on the thread of the script that touches the variable.

#include "telemetry/PythonEngine.h"

#include <functional>
#include <string>

class TPythonVariable final : public TPyComponent
{
public:
    TPythonVariable(TPythonEngine &Engine, std::string Module, std::string VarName);
    ~TPythonVariable() override;

    const std::string &VarName() const { return FVarName; }

    // The object a read of Value returns; an empty handle reads as None.
    std::function<TPyObject()> OnGetData;
    std::function<void(const TPyObject &Value)> OnSetData;
    std::function<void()> OnChange;

    // For OnSetData and OnChange: once both have run, the assignment raises ValueError(Text) in the
    // script instead of returning normally.
    void Refuse(std::string Text) { FRefusal = std::move(Text); }

protected:
    bool Install() override;
    void Uninstall() override;

private:
    std::string FModule;
    std::string FVarName;
    long FId = 0;
    TPyObject FObject;
    std::string FRefusal;
};
