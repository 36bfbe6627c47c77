/*
 * Gives each message number its English text from a 31-entry table built once on first use.
 * Numbers without a text here, and numbers outside 0 to 30, give an empty string. Each text is
 * converted as Latin-1.
 */
#include "update/UpgraderMessages.h"

#include <array>

namespace {

constexpr int MessageCount = 31;

const std::array<const char *, MessageCount> &EnglishTexts()
{
    // A function-local static, so the lambda runs only once even when callers are on several
    // threads; fill("") leaves no slot holding a null pointer for fromLatin1.
    static const std::array<const char *, MessageCount> Texts = [] {
        std::array<const char *, MessageCount> texts{};
        texts.fill("");
        texts[1] = "Downloading files...";
        texts[2] = "Upgrade completed!";
        texts[3] = "Current file";
        texts[4] = "All files";
        texts[5] = "Downloading file from";
        texts[7] = "Transfer rate: %.1f Kb/s";
        texts[8] = "Estimated time left: %d:%.2d:%.2d";
        texts[9] = "Downloading %d of %d";
        texts[10] =
            "The update of %s has been successfully completed.\n\nPress the OK button to restart program.";
        texts[16] = "&OK";
        texts[17] = "&Cancel";
        texts[18] = "&Next >";
        texts[22] = "Preparing. . .";
        texts[24] = "You are using the latest version already.";
        texts[27] = "The update is not completed.\nWould you like to abort upgrading?";
        return texts;
    }();
    return Texts;
}

} // namespace

QString UpgraderMessage(int Number)
{
    // A negative number, or 31 or above, would index past the table.
    if (Number < 0 || Number >= MessageCount)
        return {};
    return QString::fromLatin1(EnglishTexts()[static_cast<std::size_t>(Number)]);
}
