/*
 * Keeps the on-disk record of an update swap and carries the swap out with plain POSIX calls.
 * Write lays the record out as lines, puts them in a sibling file, syncs it and renames it over
 * the journal, so the record appears whole or not at all; Read parses the same layout strictly and
 * refuses anything incomplete. Replace puts one download in place with a single rename after its
 * data is synced. Recover reads the journal and finishes a committed swap or removes the downloads
 * of a prepared one, deleting the journal and its queue file only when no problem is left.
 * TFolderLock keeps two processes from doing this at once.
 */
#include "updater/SwapJournal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SwapJournal {

namespace {

// Write puts this first and Read refuses any file whose first line differs.
constexpr const char *Header = "xqz-update-journal 1";

// Syncing a folder makes a rename done in it reach the disk; false when open or fsync fails, a
// result both callers here ignore.
bool SyncFile(const std::string &Path, bool Folder)
{
    const int fd = ::open(Path.c_str(), (Folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// One write may take fewer bytes, so it repeats until all are out; an interrupted call is retried,
// any other error returns false with errno left for the caller.
bool WriteAll(int Fd, const std::string &Text)
{
    std::size_t done = 0;
    while (done < Text.size()) {
        const ssize_t wrote = ::write(Fd, Text.data() + done, Text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// A path already gone counts as removed, so a recovery taken up a second time finds no problem
// there.
bool Remove(const std::string &Path, std::string &Why)
{
    if (::unlink(Path.c_str()) == 0 || errno == ENOENT)
        return true;
    Why = Path + ": " + std::strerror(errno);
    return false;
}

} // namespace

// "/opt/a/prog" gives "/opt/a", "/prog" gives "/", "prog" gives ".".
std::string FolderOf(const std::string &Path)
{
    const std::string::size_type slash = Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
}

bool Exists(const std::string &Path)
{
    struct stat info
    {
    };
    return ::lstat(Path.c_str(), &info) == 0;
}

// Ok becomes true only when read reports end of file; a read error leaves it false with what came
// so far.
std::string ReadAll(const std::string &Path, bool &Ok)
{
    std::string content;
    Ok = false;
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        Ok = got == 0;
        break;
    }
    ::close(fd);
    return content;
}

std::string PathFor(const std::string &Program)
{
    return FolderOf(Program) + "/" + FileName;
}

// The layout is header, state line, then "key value" lines: an optional queue, and per move a
// from, a to, and a mode when it is not 0.
bool Write(const std::string &Path, const TJournal &Journal, std::string &Why)
{
    std::string text = std::string(Header) + "\n";
    text += Journal.State == TState::Committed ? "state committed\n" : "state prepared\n";
    const auto line = [&](const char *Key, const std::string &Value) {
        // Read splits at line breaks, so a value holding one would come back as two lines; it is
        // refused instead.
        if (Value.find('\n') != std::string::npos)
            return false;
        text += std::string(Key) + ' ' + Value + '\n';
        return true;
    };
    bool ok = Journal.QueueFile.empty() || line("queue", Journal.QueueFile);
    for (const TMove &move : Journal.Moves) {
        ok = ok && line("from", move.Source) && line("to", move.Destination);
        if (move.DefaultMode != 0) {
            char mode[16];
            // Octal, as Read parses it with base 8: 0755 is written 755.
            std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(move.DefaultMode));
            ok = ok && line("mode", mode);
        }
    }
    if (!ok) {
        Why = "a path holds a line break";
        return false;
    }
    const std::string temporary = Path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Why = temporary + ": " + std::strerror(errno);
        return false;
    }
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved before close can change it, so a failed write or fsync reports its own error.
    const int error = errno;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), Path.c_str()) != 0) {
        Why = Path + ": " + std::strerror(written ? errno : error);
        ::unlink(temporary.c_str());
        return false;
    }
    SyncFile(FolderOf(Path), true);
    return true;
}

TRead Read(const std::string &Path, TJournal &Journal)
{
    // Cleared first so nothing the caller held mixes in; an Unreadable return can still leave what
    // was parsed up to that point.
    Journal = TJournal{};
    if (!Exists(Path))
        return TRead::Missing;
    bool ok = false;
    const std::string text = ReadAll(Path, ok);
    if (!ok)
        return TRead::Unreadable;
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    // Every line, the last included, must end in a line break; an empty file gives no lines and
    // fails the header check below.
    while (start < text.size()) {
        const std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            return TRead::Unreadable; // written whole or not at all: a last line without its end is no
                                      // journal
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines[0] != Header)
        return TRead::Unreadable;
    if (lines[1] == "state committed")
        Journal.State = TState::Committed;
    else if (lines[1] == "state prepared")
        Journal.State = TState::Prepared;
    else
        return TRead::Unreadable;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // Split at the first blank only, so a path with blanks keeps them in the value.
        const std::string::size_type blank = line.find(' ');
        if (blank == std::string::npos)
            return TRead::Unreadable;
        const std::string key = line.substr(0, blank);
        const std::string value = line.substr(blank + 1);
        if (key == "queue") {
            Journal.QueueFile = value;
        } else if (key == "from") {
            Journal.Moves.push_back(TMove{value, {}, 0});
        } else if (key == "to" && !Journal.Moves.empty() && Journal.Moves.back().Destination.empty()) {
            Journal.Moves.back().Destination = value;
        } else if (key == "mode" && !Journal.Moves.empty()) {
            char *end = nullptr;
            const unsigned long mode = std::strtoul(value.c_str(), &end, 8);
            // The whole value must be octal digits no greater than 07777, and it sets the latest
            // move's mode.
            if (end == value.c_str() || *end != '\0' || mode > 07777)
                return TRead::Unreadable;
            Journal.Moves.back().DefaultMode = static_cast<mode_t>(mode);
        } else {
            return TRead::Unreadable;
        }
    }
    // A from never followed by its to is refused here.
    for (const TMove &move : Journal.Moves) {
        if (move.Source.empty() || move.Destination.empty())
            return TRead::Unreadable;
    }
    return TRead::Read;
}

bool Replace(const std::string &Source, const std::string &Destination, mode_t DefaultMode, std::string &Why)
{
    struct stat source
    {
    };
    if (::lstat(Source.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
        Why = Source + " is not a file";
        return false;
    }
    // The old destination's bits win when it exists, else DefaultMode when not 0, else the
    // download's own: a 0600 download with DefaultMode 0755 over an old 0700 file ends as 0700.
    mode_t mode = DefaultMode != 0 ? DefaultMode : (source.st_mode & 07777);
    struct stat old
    {
    };
    if (::stat(Destination.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    // The data reaches the disk before the name does: a crash leaves the old file or the new one.
    if (!SyncFile(Source, false) || ::chmod(Source.c_str(), mode) != 0 ||
        ::rename(Source.c_str(), Destination.c_str()) != 0) {
        Why = std::strerror(errno);
        return false;
    }
    SyncFile(FolderOf(Destination), true);
    return true;
}

// Held stays false when the folder cannot be opened or, without Wait, when another holder has it
// now; an interrupted flock is retried.
TFolderLock::TFolderLock(const std::string &Folder, bool Wait)
{
    FFd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0)
        return;
    for (;;) {
        if (::flock(FFd, LOCK_EX | (Wait ? 0 : LOCK_NB)) == 0) {
            FHeld = true;
            return;
        }
        if (errno != EINTR)
            return;
    }
}

// Closing the descriptor releases the flock.
TFolderLock::~TFolderLock()
{
    if (FFd >= 0)
        ::close(FFd);
}

// Missing leaves Outcome at Nothing and touches no file.
TRecovery Recover(const std::string &Path)
{
    TRecovery recovery;
    TJournal journal;
    switch (Read(Path, journal)) {
    case TRead::Missing:
        return recovery;
    case TRead::Unreadable:
        recovery.Outcome = TRecovery::TOutcome::Unreadable;
        return recovery;
    case TRead::Read:
        break;
    }
    std::string why;
    if (journal.State == TState::Committed) {
        recovery.Outcome = TRecovery::TOutcome::Finished;
        // A move whose download is gone has been made: a rename takes the download's name away in
        // the same step that gives the destination the new file.
        for (const TMove &move : journal.Moves) {
            if (!Exists(move.Source))
                continue;
            if (Replace(move.Source, move.Destination, move.DefaultMode, why))
                recovery.Moved.push_back(move.Destination);
            else
                recovery.Problems.push_back(move.Destination + ": " + why);
        }
    } else {
        recovery.Outcome = TRecovery::TOutcome::RolledBack;
        for (const TMove &move : journal.Moves) {
            // A prepared swap moved nothing, so only downloads still present are removed.
            if (!Exists(move.Source))
                continue;
            if (Remove(move.Source, why))
                recovery.Removed.push_back(move.Source);
            else
                recovery.Problems.push_back(why);
        }
    }
    if (!recovery.Problems.empty())
        return recovery; // the journal stays: the next start tries again
    // The queue file goes before the journal; a failure of either is reported, and the journal is
    // removed even after a queue failure.
    if (!journal.QueueFile.empty() && !Remove(journal.QueueFile, why))
        recovery.Problems.push_back(why);
    if (!Remove(Path, why))
        recovery.Problems.push_back(why);
    return recovery;
}

} // namespace SwapJournal
