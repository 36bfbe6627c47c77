# Every third-party library the program uses, found once here.

# python3 on PATH may be a pyenv shim: look for the system's interpreter and headers under /usr.
set(Python3_ROOT_DIR /usr)
set(Python3_FIND_STRATEGY LOCATION)
set(Python3_FIND_VIRTUALENV STANDARD)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus SerialPort Svg Test)
find_package(PkgConfig REQUIRED)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
pkg_check_modules(UDEV REQUIRED IMPORTED_TARGET libudev)
find_package(Python3 3.8 REQUIRED COMPONENTS Development.Embed)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG COMPONENTS stacktrace_backtrace)
# libbacktrace's header lives among GCC's private headers, which only GCC searches. Other compilers
# (clang for the fuzz targets) get a copy of that one header: GCC's whole folder would shadow their
# own stddef.h and intrinsics.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    execute_process(COMMAND gcc -print-file-name=include/backtrace.h
                    OUTPUT_VARIABLE _gcc_backtrace_h OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT EXISTS "${_gcc_backtrace_h}")
        message(FATAL_ERROR "backtrace.h of GCC's libbacktrace not found (needed by Boost.Stacktrace)")
    endif()
    configure_file("${_gcc_backtrace_h}" "${CMAKE_BINARY_DIR}/libbacktrace/backtrace.h" COPYONLY)
    set_property(TARGET Boost::stacktrace_backtrace APPEND PROPERTY
                 INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/libbacktrace")
endif()
find_package(spdlog REQUIRED)
find_package(Threads REQUIRED)

find_library(QSCINTILLA_LIBRARY NAMES qscintilla2_qt6 REQUIRED)
find_path(QSCINTILLA_INCLUDE_DIR NAMES Qsci/qsciscintilla.h
          PATH_SUFFIXES x86_64-linux-gnu/qt6 qt6 REQUIRED)
add_library(xqz::qscintilla UNKNOWN IMPORTED)
set_target_properties(xqz::qscintilla PROPERTIES
    IMPORTED_LOCATION "${QSCINTILLA_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${QSCINTILLA_INCLUDE_DIR}")

if(XQZ_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
if(XQZ_BUILD_BENCH)
    find_package(benchmark REQUIRED)
endif()
