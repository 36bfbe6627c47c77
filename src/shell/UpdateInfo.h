#pragma once
// The update information file: plain text holding "key=value" pairs ("#version", "#url",
// "#url1", "#url2"..., "#method"), and the comparison of dotted version numbers that decides
// whether it names a newer version than the running one.

#include <QString>

#include <cstdint>
#include <vector>

enum TacUpgradeMethod : int
{
    umSelfUpgrade = 0,
    umUseExternalSetup = 1,
    umRedirectToURL = 2
};

// One file of an update: where to fetch it and, when the entry names one, where it goes.
struct TUpgradeEntry
{
    QString Address;
    QString Destination; // empty: beside the executable, under the address's file name
    bool operator==(const TUpgradeEntry &) const = default;
};

// What an information file says, measured against the running version.
struct TUpdateInfo
{
    QString Version;
    std::vector<TUpgradeEntry> Queue;
    TacUpgradeMethod Method = umSelfUpgrade;
    // "#version" is newer than the running version.
    bool Newer = false;
    // Newer, and there is something to download.
    bool CanUpgrade() const { return Newer && !Queue.empty(); }
};

// The value of Key: the text after the first "Key=" (the key matched in any case) up to the first
// character below code 32 or the end of the text. Empty when the key is missing.
QString GetInfoValue(const QString &Text, const QString &Key);

// Positive when A is newer than B, negative when older, 0 when equal. Up to four dotted parts are
// compared as numbers ("3.2" is 3.2.0.0); when a part of either is no number, the whole texts are
// compared character by character.
std::int8_t CompareVersions(const QString &A, const QString &B);

// An entry of the download queue: the address up to the first "=", the destination after it.
TUpgradeEntry SplitQueueEntry(const QString &Value);

// Reads an information file against the running version CurrentVersion.
TUpdateInfo ParseUpdateInfo(const QString &Text, const QString &CurrentVersion);
