/*
 * Declares one table that the bridge uses in place of the CPython symbols, filled from the runtime
 * library loaded at run time. Two X-macro lists, one of functions and one of exported objects,
 * drive every use. TPyApi expands them into typed pointer members, and PyApi.cpp expands them
 * twice more: once to check with static_assert that no entry is a macro, and once to look each one
 * up with dlsym in Resolve. Adding a name to the right list is therefore enough to declare, check
 * and resolve it, and a name the loaded runtime lacks makes Resolve fail with that name. The
 * filled table is the Api member of the bridge's runtime state, reached through PyApi().
 */
#pragma once
// The part of the CPython C API that the bridge calls, as a table of pointers looked up in the
// runtime library after dlopen (see PythonEngine.h for why).
//
// Only the bridge's own translation units include this header, and they include no Qt header: the
// Python headers and Qt's "slots" keyword do not mix. Inside them, call the C API through PyApi()
// only. Macros and inline functions of the headers that touch an exported symbol (Py_None,
// Py_DECREF, PyFloat_Check, ...) must not be used: the program is not linked with libpython, so
// such a use shows up as an undefined symbol when the program is linked.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

// Functions: name as exported.
#define XQZ_PY_FUNCTIONS(X)                                                                                  \
    X(Py_GetVersion)                                                                                         \
    X(PyPreConfig_InitIsolatedConfig)                                                                        \
    X(Py_PreInitialize)                                                                                      \
    X(PyConfig_InitIsolatedConfig)                                                                           \
    X(PyConfig_SetBytesString)                                                                               \
    X(PyConfig_Clear)                                                                                        \
    X(Py_InitializeFromConfig)                                                                               \
    X(PyStatus_Exception)                                                                                    \
    X(PyStatus_IsExit)                                                                                       \
    X(Py_FinalizeEx)                                                                                         \
    X(Py_IsInitialized)                                                                                      \
    X(PyEval_SaveThread)                                                                                     \
    X(PyGILState_Ensure)                                                                                     \
    X(PyGILState_Release)                                                                                    \
    X(Py_IncRef)                                                                                             \
    X(Py_DecRef)                                                                                             \
    X(PyType_IsSubtype)                                                                                      \
    X(PyErr_Occurred)                                                                                        \
    X(PyErr_Fetch)                                                                                           \
    X(PyErr_NormalizeException)                                                                              \
    X(PyErr_SetString)                                                                                       \
    X(PyErr_Clear)                                                                                           \
    X(PyObject_Str)                                                                                          \
    X(PyObject_GetAttrString)                                                                                \
    X(PyObject_SetAttrString)                                                                                \
    X(PyObject_CallFunctionObjArgs)                                                                          \
    X(PyUnicode_AsUTF8AndSize)                                                                               \
    X(PyUnicode_DecodeUTF8)                                                                                  \
    X(PyUnicode_AsEncodedString)                                                                             \
    X(PyUnicode_Join)                                                                                        \
    X(PyBytes_AsStringAndSize)                                                                               \
    X(PyLong_FromLongLong)                                                                                   \
    X(PyLong_AsLongLongAndOverflow)                                                                          \
    X(PyLong_AsDouble)                                                                                       \
    X(PyFloat_FromDouble)                                                                                    \
    X(PyFloat_AsDouble)                                                                                      \
    X(PyBool_FromLong)                                                                                       \
    X(PyDict_New)                                                                                            \
    X(PyDict_GetItemWithError)                                                                               \
    X(PyDict_SetItem)                                                                                        \
    X(PyDict_SetItemString)                                                                                  \
    X(PyDict_DelItemString)                                                                                  \
    X(PyTuple_Size)                                                                                          \
    X(PyTuple_GetItem)                                                                                       \
    X(PyTuple_GetSlice)                                                                                      \
    X(PyList_New)                                                                                            \
    X(PyList_Append)                                                                                         \
    X(PyModule_New)                                                                                          \
    X(PyModule_GetDict)                                                                                      \
    X(PyImport_AddModule)                                                                                    \
    X(PyImport_ImportModule)                                                                                 \
    X(PyImport_GetModuleDict)                                                                                \
    X(PyEval_GetBuiltins)                                                                                    \
    X(Py_CompileStringExFlags)                                                                               \
    X(PyEval_EvalCode)                                                                                       \
    X(PyCMethod_New)                                                                                         \
    X(_PyArg_VaParse_SizeT)                                                                                  \
    X(_PyArg_ParseTuple_SizeT)                                                                               \
    X(Py_AddPendingCall)                                                                                     \
    X(PySys_AddAuditHook)                                                                                    \
    X(PyErr_NewException)                                                                                    \
    X(PyErr_GivenExceptionMatches)                                                                           \
    X(PyNumber_Index)                                                                                        \
    X(PyNumber_Float)                                                                                        \
    X(PyBytes_FromStringAndSize)

// Objects: the address of the exported object (a PyObject, a PyTypeObject, or a PyObject* variable).
#define XQZ_PY_OBJECTS(X)                                                                                    \
    X(_Py_NoneStruct)                                                                                        \
    X(_Py_TrueStruct)                                                                                        \
    X(_Py_FalseStruct)                                                                                       \
    X(PyFloat_Type)                                                                                          \
    X(PyBool_Type)                                                                                           \
    X(PyExc_RuntimeError)                                                                                    \
    X(PyExc_TypeError)                                                                                       \
    X(PyExc_AttributeError)                                                                                  \
    X(PyExc_ValueError)                                                                                      \
    X(PyExc_BaseException)                                                                                   \
    X(PyExc_PermissionError)

// Each member is named after its symbol, so calls read as PyApi().PyDict_New(...). Inside the
// struct that name refers to the member, so the header's own declaration has to be reached as
// ::Name.
struct TPyApi
{
// decltype only inspects &::Name and evaluates nothing, so the declaration supplies the type
// without tying the program to the symbol at link time. A function yields its pointer type and an
// object yields a pointer to it: _Py_NoneStruct becomes PyObject *, PyFloat_Type becomes
// PyTypeObject *, and PyExc_TypeError, itself a PyObject * variable, becomes PyObject **. That
// last case is why callers write *api.PyExc_TypeError.
#define XQZ_PY_MEMBER(Name) decltype(&::Name) Name = nullptr;
    // Every member stays nullptr until Resolve succeeds, so no member may be called or read before
    // a library was loaded.
    XQZ_PY_FUNCTIONS(XQZ_PY_MEMBER)
    XQZ_PY_OBJECTS(XQZ_PY_MEMBER)
#undef XQZ_PY_MEMBER

    // Looks every entry up in Library (a dlopen handle). False with the first missing name in Error.
    bool Resolve(void *Library, std::string &Error);

    // Stands in for Py_None, whose expansion names _Py_NoneStruct and so would need libpython at
    // link time. The bridge compares objects against this pointer by identity.
    PyObject *None() const
    {
        // The table already holds the address of the None object, which the headers declare as a
        // PyObject, so no cast is needed.
        return _Py_NoneStruct;
    }
    PyObject *True() const
    {
        // _Py_TrueStruct and _Py_FalseStruct are declared as integer objects, not as PyObject, so
        // their addresses are cast; Py_True and Py_False make the same cast.
        return reinterpret_cast<PyObject *>(_Py_TrueStruct);
    }
    PyObject *False() const
    {
        // VariantOf relies on these being the single True and False objects: a bool is read as
        // true only when it is the very object True() returns.
        return reinterpret_cast<PyObject *>(_Py_FalseStruct);
    }
};

// The table of the loaded runtime. Valid once a library was loaded.
const TPyApi &PyApi();
