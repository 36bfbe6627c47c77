// A stand-in for a new build of the program in the update tests: a program of this machine, padded
// to the size of a real build, that answers --version as the program does with the version held in
// its slot. The tests serve its bytes with the slot overwritten: a version, "hang" (never answers)
// or "fail" (ends with code 3).
//
//   xqz_fake_build --version

#include <cstddef>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

// The tests find the marker ("@@XQZ-FAKE-BUILD-VERSION@@") in the file and write the version after
// it, ending it with a zero. The slot is the only place that holds the marker.
constexpr std::size_t MarkerLength = 26;
volatile const char VersionSlot[64] = "@@XQZ-FAKE-BUILD-VERSION@@0.0.0.0";
// A real build is megabytes; the program checks that a new one is not a few bytes.
volatile const unsigned char Padding[1536 * 1024] = {1};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--version") != 0)
        return Padding[static_cast<unsigned>(argc) % sizeof Padding] == 7 ? 1 : 0;
    char version[sizeof VersionSlot] = {};
    for (std::size_t i = MarkerLength; i + 1 < sizeof VersionSlot && VersionSlot[i] != '\0'; ++i)
        version[i - MarkerLength] = VersionSlot[i];
    if (std::strcmp(version, "hang") == 0) {
        for (;;)
            ::pause();
    }
    if (std::strcmp(version, "fail") == 0)
        return 3;
    std::printf("xqz-config %s\n", version);
    return 0;
}
