#pragma once
// A test's application folder in a temporary directory: the logs opened there and a settings file
// (settings.ini) installed as the program's Config.

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"

#include <QLatin1Char>
#include <QTemporaryDir>

#include <memory>

// False when the directory or the logs could not be made; Settings then may stay empty.
inline bool OpenTempAppFolder(const QTemporaryDir &Dir, std::unique_ptr<TBrixConfig> &Settings)
{
    if (!Dir.isValid())
        return false;
    SetAppFolder(Dir.path() + QLatin1Char('/'));
    if (!OpenLogFiles())
        return false;
    Settings = std::make_unique<TBrixConfig>();
    Settings->SetPath(Dir.path() + QStringLiteral("/settings.ini"));
    Config = Settings.get();
    return true;
}
