#pragma once
// Tells the user, where they look, what becomes of their settings:
//   - that changes are not saved, and why: the settings file could not be read at start (every
//     change of the session would be lost) or a write failed. Once per cause, as the settings
//     store reports it;
//   - where the settings and profiles live after a start that copied them out of a program folder
//     that cannot be written, or why they could not be copied.
// The status line and the log window get the whole text, a toast the same without the settings
// file's folder (or, for the copy, where the settings went). Shown once the messages queued so far
// are handled, so that the start's own status lines do not cover them.

#include "core/Log.h"

#include <QObject>
#include <QString>

class TBrixConfig;
struct TAppFolderChoice;

class TSettingsNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr int ToastTimeoutMs = 10000;

    TSettingsNotices(TBrixConfig &Config, const TAppFolderChoice &Choice, QObject *Parent = nullptr);

private:
    void Show(TEventType Level, const QString &Status, const QString &Toast);
};
