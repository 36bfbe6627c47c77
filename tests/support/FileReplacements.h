#pragma once
// Counts how often a file is replaced by a rename into its place (the way the program writes every
// file it owns: a temporary file renamed over the old one), from the kernel's own record of the
// folder (inotify): one write of the settings file is one replacement, whatever happens in between.

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

class FileReplacements
{
public:
    explicit FileReplacements(const QString &FileName)
        : FName(QFile::encodeName(QFileInfo(FileName).fileName())),
          FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (FFd >= 0)
            // The temporary file moving away is watched too, for its event between two replacements:
            // two equal events in a row would be merged into one.
            ::inotify_add_watch(FFd, QFile::encodeName(QFileInfo(FileName).absolutePath()).constData(),
                                IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~FileReplacements()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    FileReplacements(const FileReplacements &) = delete;
    FileReplacements &operator=(const FileReplacements &) = delete;

    bool Valid() const { return FFd >= 0; }

    // The names of the files that moved away from the folder (the temporary files renamed into
    // place) during the last Take.
    const QStringList &MovedAway() const { return FMovedAway; }

    // Replacements since the last call (or since construction).
    int Take()
    {
        int count = 0;
        FMovedAway.clear();
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t got = ::read(FFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && FName == event->name)
                    ++count;
                if ((event->mask & IN_MOVED_FROM) != 0 && event->len > 0)
                    FMovedAway << QFile::decodeName(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    QByteArray FName;
    int FFd;
    QStringList FMovedAway;
};
