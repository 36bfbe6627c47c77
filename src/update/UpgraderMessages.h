#pragma once
// The self-updater's texts, by message number. Only the English texts exist: the wizard and the
// update check use numbers 1 to 5, 7 to 10, 16 to 18, 22, 24 and 27; every other number gives an
// empty text.

#include <QString>

namespace UpgraderMsg {
inline constexpr int DownloadingFiles = 1;
inline constexpr int UpgradeCompleted = 2;
inline constexpr int CurrentFile = 3;
inline constexpr int AllFiles = 4;
inline constexpr int DownloadingFileFrom = 5;
inline constexpr int TransferRate = 7;
inline constexpr int EstimatedTimeLeft = 8;
inline constexpr int DownloadingNofM = 9;
inline constexpr int UpdateDone = 10;
inline constexpr int Ok = 16;
inline constexpr int Cancel = 17;
inline constexpr int Next = 18;
inline constexpr int Preparing = 22;
inline constexpr int LatestVersion = 24;
inline constexpr int AbortQuestion = 27;
} // namespace UpgraderMsg

// The text of message Number (0 to 30); empty for the numbers the program does not use.
QString UpgraderMessage(int Number);
