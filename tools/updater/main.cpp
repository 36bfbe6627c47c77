// xqz-updater: the program's external updater. The program downloads an update into files beside
// their destinations (each named as its destination plus ".uTMP"), starts this updater and closes.
// The updater waits until the program has ended, moves the downloads into place and starts the
// program again.
//
//   xqz-updater <program> <replacement> [<queue file> [<process id>]]
//
// <replacement> is the new build of <program>; the queue file (UTF-16 little-endian, one path and
// CR LF a line) lists the other files' destinations. Every file is moved into place by a rename
// over the old one, so at every moment each destination holds either its old file or its new one,
// whole; a file that cannot be moved leaves the old one where it is. The program is started again
// in either case. Without a process id the updater waits three seconds for the program to close.
//
// Before its first move the updater records the whole swap in the journal beside the program
// (SwapJournal.h), and removes it after the last: a run cut short is finished by the next start
// of the program or of the updater, so the versions never stay mixed.
//
// What a download must be (its size and digest, a program of this machine that starts and says
// the announced version) the program checks before it hands over: it has the update information
// and the wizard to say why, and nothing has been replaced yet. The updater runs once the program
// has closed, when nobody can be told; it only makes sure that each download it is about to move is
// a file, so that a swap, once begun, can always be finished.

#include "updater/SwapJournal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *TempSuffix = ".uTMP";
// How long the updater waits for the program to end before it goes on all the same.
constexpr auto ExitWait = std::chrono::seconds(60);

void Say(const std::string &Line)
{
    std::printf("%s\n", Line.c_str());
    std::fflush(stdout);
}

// The whole content of a file; empty when it cannot be opened.
std::string ReadFile(const std::string &Path)
{
    bool ok = false;
    return SwapJournal::ReadAll(Path, ok);
}

// A process that has ended but was not yet collected by its parent counts as ended.
bool Running(pid_t Pid)
{
    if (::kill(Pid, 0) != 0 && errno == ESRCH)
        return false;
    const std::string text = ReadFile("/proc/" + std::to_string(Pid) + "/stat");
    const std::string::size_type paren = text.rfind(')');
    if (paren != std::string::npos && paren + 2 < text.size())
        return text[paren + 2] != 'Z' && text[paren + 2] != 'X';
    return ::kill(Pid, 0) == 0 || errno == EPERM;
}

void WaitForExit(pid_t Pid)
{
    Say("Waiting for process " + std::to_string(Pid) + " to end");
    const auto deadline = std::chrono::steady_clock::now() + ExitWait;
    while (Running(Pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Say("Process " + std::to_string(Pid) + " is still running; going on");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The queue file's text: UTF-16 little-endian, to UTF-8.
std::vector<std::string> ReadQueue(const std::string &Path)
{
    const std::string bytes = ReadFile(Path);
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t low =
                static_cast<unsigned char>(bytes[i + 2]) | static_cast<unsigned char>(bytes[i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c == '\r')
            continue;
        if (c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
            continue;
        }
        if (c < 0x80) {
            line += static_cast<char>(c);
        } else if (c < 0x800) {
            line += static_cast<char>(0xC0 | (c >> 6));
            line += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            line += static_cast<char>(0xE0 | (c >> 12));
            line += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            line += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            line += static_cast<char>(0xF0 | (c >> 18));
            line += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            line += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            line += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

void Start(const std::string &Program)
{
    const pid_t child = ::fork();
    if (child < 0) {
        Say(std::string("Error: cannot start the program: ") + std::strerror(errno));
        return;
    }
    if (child == 0) {
        ::setsid();
        // The program is a desktop program: it keeps none of the updater's console.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execl(Program.c_str(), Program.c_str(), static_cast<char *>(nullptr));
        std::fprintf(stderr, "Error: cannot start %s: %s\n", Program.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    Say("Started " + Program);
}

} // namespace

int main(int argc, char **argv)
{
    Say("XQZ Updater Util v1.0");
    if (argc < 3) {
        Say("Usage: xqz-updater <program> <replacement> [<queue file> [<process id>]]");
        return 2;
    }
    const std::string program = argv[1];
    const std::string replacement = argv[2];
    const std::string queue = argc > 3 ? argv[3] : std::string();
    const long pid = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
    const std::string journalPath = SwapJournal::PathFor(program);
    // The program's folder is ours until the end: a program started meanwhile leaves the swap alone.
    const SwapJournal::TFolderLock lock(SwapJournal::FolderOf(program), true);

    // An earlier run that was cut short after its first move is finished before anything else.
    SwapJournal::TJournal earlier;
    if (SwapJournal::Read(journalPath, earlier) == SwapJournal::TRead::Read &&
        earlier.State == SwapJournal::TState::Committed) {
        const SwapJournal::TRecovery recovery = SwapJournal::Recover(journalPath);
        Say("Finished an update that was cut short: " + std::to_string(recovery.Moved.size()) +
            " files moved into place");
        for (const std::string &problem : recovery.Problems)
            Say("Error: cannot finish " + problem);
    }

    if (pid > 0)
        WaitForExit(static_cast<pid_t>(pid));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    Say(program);
    Say(replacement);

    std::vector<SwapJournal::TMove> moves;
    // Only files move: a download that is none now would stop a swap half way.
    const auto isFile = [](const std::string &Path) {
        struct stat info
        {
        };
        return ::lstat(Path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    };
    if (SwapJournal::Exists(replacement)) {
        Say("Found upgrades");
        if (isFile(replacement))
            moves.push_back({replacement, program, 0755});
        else
            Say("Error: cannot replace " + program + ": " + replacement +
                " is not a file; the old program stays");
    } else {
        Say("No upgrade found");
    }
    const bool queued = !queue.empty() && SwapJournal::Exists(queue);
    if (queued) {
        for (const std::string &destination : ReadQueue(queue)) {
            const std::string download = destination + TempSuffix;
            if (!SwapJournal::Exists(download))
                continue;
            if (isFile(download))
                moves.push_back({download, destination, 0});
            else
                Say("Error: cannot move " + download + ": it is not a file");
        }
    }

    bool finished = true;
    if (!moves.empty()) {
        std::string why;
        if (!SwapJournal::Write(
                journalPath, {SwapJournal::TState::Committed, queued ? queue : std::string(), moves}, why)) {
            // Without the record a cut would leave the versions mixed: nothing moves.
            Say("Error: cannot write " + journalPath + ": " + why + "; nothing is replaced");
            moves.clear();
            finished = false;
        }
    }
    for (const SwapJournal::TMove &move : moves) {
        std::string why;
        if (SwapJournal::Replace(move.Source, move.Destination, move.DefaultMode, why)) {
            if (move.Destination != program)
                Say("Moved into place: " + move.Destination);
            continue;
        }
        finished = false;
        if (move.Destination == program)
            Say("Error: cannot replace " + program + ": " + why + "; the old program stays");
        else
            Say("Error: cannot move " + move.Source + ": " + why);
    }
    // Only now: a run that was stopped half way finds its record again next time. A move that
    // failed keeps it too, and the next start tries again.
    if (finished) {
        if (queued && ::unlink(queue.c_str()) != 0)
            Say("Error: cannot remove " + queue + ": " + std::strerror(errno));
        if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT)
            Say("Error: cannot remove " + journalPath + ": " + std::strerror(errno));
    }
    Start(program);
    return 0;
}
