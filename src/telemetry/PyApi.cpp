#include "telemetry/PyApi.h"

#include <dlfcn.h>

#define XQZ_PY_STR2(Name) #Name
#define XQZ_PY_STR(Name) XQZ_PY_STR2(Name)
// A name of the list that the headers turn into a macro would be looked up under its own name but
// typed by its expansion: list the exported name instead.
#define XQZ_PY_CHECK(Name)                                                                                   \
    static_assert(std::string_view(#Name) == std::string_view(XQZ_PY_STR(Name)),                             \
                  "list the exported name, not a macro");
XQZ_PY_FUNCTIONS(XQZ_PY_CHECK)
XQZ_PY_OBJECTS(XQZ_PY_CHECK)
#undef XQZ_PY_CHECK

bool TPyApi::Resolve(void *Library, std::string &Error)
{
#define XQZ_PY_RESOLVE(Name)                                                                                 \
    Name = reinterpret_cast<decltype(Name)>(::dlsym(Library, #Name));                                        \
    if (Name == nullptr) {                                                                                   \
        Error = #Name;                                                                                       \
        return false;                                                                                        \
    }
    XQZ_PY_FUNCTIONS(XQZ_PY_RESOLVE)
    XQZ_PY_OBJECTS(XQZ_PY_RESOLVE)
#undef XQZ_PY_RESOLVE
    return true;
}
