#pragma once
// The record of an update's swap, kept beside the program while downloads are moved over the files
// they replace: which file goes where, and whether the moving has begun.
//
// The program writes it "prepared" when it hands over; the external updater rewrites it
// "committed" just before its first move and removes it after its last. A swap cut short (the
// updater killed, the machine off) is taken up at the next start of the program or the updater
// from this record alone: a committed swap is finished, since every file it has not yet moved still
// has its download beside it; a prepared one had not touched a file, and is rolled back by removing
// its downloads. Either way no start leaves a new program with old files or the other way round.
//
// Plain C++ and POSIX: the updater links nothing else.

#include <string>
#include <sys/types.h>
#include <vector>

namespace SwapJournal {

// Beside the program.
inline constexpr const char *FileName = "xqz-update.journal";

enum class TState
{
    Prepared,  // nothing moved yet
    Committed, // moving has begun: to be finished
};

struct TMove
{
    std::string Source;      // the download
    std::string Destination; // the file it replaces
    // Permissions of the new file when there is no old one to take them from (0: the download's).
    mode_t DefaultMode = 0;
};

struct TJournal
{
    TState State = TState::Prepared;
    // The queue file of this update; it goes with the journal.
    std::string QueueFile;
    std::vector<TMove> Moves;
};

// The folder of the file at Path ("." for a bare name).
std::string FolderOf(const std::string &Path);
// Something is at Path; a link counts, wherever it leads.
bool Exists(const std::string &Path);

// The journal of the program at Program: in its folder.
std::string PathFor(const std::string &Program);

// Writes Journal to Path whole or not at all. False with the reason.
bool Write(const std::string &Path, const TJournal &Journal, std::string &Why);

enum class TRead
{
    Read,
    Missing,
    Unreadable,
};
TRead Read(const std::string &Path, TJournal &Journal);

// The whole content of a file; Ok is false (and the content what came) when it cannot be read
// to its end.
std::string ReadAll(const std::string &Path, bool &Ok);

// Moves Source over Destination in one rename, its data on the disk before its name: at every
// moment Destination holds its old file or its new one, whole. The new file takes the old one's
// permissions (DefaultMode when there is none, or the download's own when that is 0). False with
// the reason.
bool Replace(const std::string &Source, const std::string &Destination, mode_t DefaultMode, std::string &Why);

// An exclusive lock on a folder for as long as it lives: the updater holds the program's folder
// for its whole run, the program while it takes up a swap, so neither acts on a swap the other is
// doing. The lock goes with the process, however it ends.
class TFolderLock
{
public:
    // Wait: block until the lock is free; otherwise take it only when it is free now.
    TFolderLock(const std::string &Folder, bool Wait);
    ~TFolderLock();
    TFolderLock(const TFolderLock &) = delete;
    TFolderLock &operator=(const TFolderLock &) = delete;
    bool Held() const { return FHeld; }

private:
    int FFd = -1;
    bool FHeld = false;
};

struct TRecovery
{
    enum class TOutcome
    {
        Nothing,    // no swap to take up
        Finished,   // a committed swap, finished
        RolledBack, // a prepared swap, its downloads removed
        Unreadable, // the journal cannot be read: nothing was touched
    };
    TOutcome Outcome = TOutcome::Nothing;
    std::vector<std::string> Moved;    // destinations moved into place now
    std::vector<std::string> Removed;  // downloads removed
    std::vector<std::string> Problems; // what could not be moved or removed, and why
};

// Takes up the swap recorded at Path; the caller holds the folder's lock. The journal and its queue
// file go once nothing is left to do; with problems the journal stays, and the next start tries
// again.
TRecovery Recover(const std::string &Path);

} // namespace SwapJournal
