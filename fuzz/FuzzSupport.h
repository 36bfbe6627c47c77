#pragma once
// Pieces shared by the fuzz targets.

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

// A property the input broke. Aborting makes libFuzzer keep the input as a finding, next to the
// reason printed here.
#define XQZ_FUZZ_CHECK(Condition, What)                                                                      \
    do {                                                                                                     \
        if (!(Condition)) {                                                                                  \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", What, __FILE__, __LINE__);               \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)

// The one application object of a target whose code needs one (timers, application paths).
// Created on first use and kept for the life of the process.
inline void EnsureCoreApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "xqz-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}
