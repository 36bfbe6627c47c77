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

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string &Path)
{
    std::string content;
    const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            content.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(fd);
    return content;
}

bool Exists(const std::string &Path)
{
    struct stat info
    {
    };
    return ::lstat(Path.c_str(), &info) == 0;
}

std::string FolderOf(const std::string &Path)
{
    const std::string::size_type slash = Path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Path.substr(0, slash);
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

bool SyncFile(const std::string &Path, bool Folder)
{
    const int fd = ::open(Path.c_str(), (Folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Moves Source over Destination in one rename. The new file takes the old one's permissions
// (DefaultMode when there is no old one, or the download's own when DefaultMode is 0).
bool Replace(const std::string &Source, const std::string &Destination, mode_t DefaultMode, std::string &Why)
{
    struct stat source
    {
    };
    if (::lstat(Source.c_str(), &source) != 0 || !S_ISREG(source.st_mode)) {
        Why = Source + " is not a file";
        return false;
    }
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

void MoveQueuedFiles(const std::string &QueueFile)
{
    if (!Exists(QueueFile))
        return;
    for (const std::string &destination : ReadQueue(QueueFile)) {
        const std::string download = destination + TempSuffix;
        if (!Exists(download))
            continue;
        std::string why;
        if (Replace(download, destination, 0, why))
            Say("Moved into place: " + destination);
        else
            Say("Error: cannot move " + download + ": " + why);
    }
    // Only now: a run that was stopped half way finds its list again next time.
    if (::unlink(QueueFile.c_str()) != 0)
        Say("Error: cannot remove " + QueueFile + ": " + std::strerror(errno));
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
    if (pid > 0)
        WaitForExit(static_cast<pid_t>(pid));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    Say(program);
    Say(replacement);

    if (Exists(replacement)) {
        Say("Found upgrades");
        std::string why;
        if (!Replace(replacement, program, 0755, why))
            Say("Error: cannot replace " + program + ": " + why + "; the old program stays");
    } else {
        Say("No upgrade found");
    }
    if (!queue.empty())
        MoveQueuedFiles(queue);
    Start(program);
    return 0;
}
