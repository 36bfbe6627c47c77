#pragma once
// The update information file: plain text holding "key=value" pairs ("#version", "#url",
// "#url1", "#url2"..., "#method", and beside each "#url<N>" optionally "#size<N>" and
// "#sha256<N>"), and the comparison of dotted version numbers that decides whether it names a newer
// version than the running one.
//
// The file is read in one pass whatever its length: looking each "#url<N>" up in the whole text
// again made a file of many files cost the square of its length.

#include <QByteArray>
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
    // What the information file says the file must be: its length in bytes (-1: not said) and its
    // SHA-256 (32 bytes; empty: not said).
    qint64 Size = -1;
    QByteArray Sha256;
    bool operator==(const TUpgradeEntry &) const = default;
};

// What an information file says, measured against the running version.
struct TUpdateInfo
{
    // The most files an update may name: an update of more is refused as a whole.
    static constexpr int MaxFiles = 256;

    QString Version;
    std::vector<TUpgradeEntry> Queue;
    TacUpgradeMethod Method = umSelfUpgrade;
    // "#version" is newer than the running version.
    bool Newer = false;
    // Why the update cannot be installed as the file names it (too many files, a size or digest
    // that is none); empty when it can.
    QString Refusal;
    // Newer, and there is something to download that may be.
    bool CanUpgrade() const { return Newer && !Queue.empty() && Refusal.isEmpty(); }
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

// Reads an information file against the running version CurrentVersion. Each value is the one
// GetInfoValue gives for its key. At most MaxFiles + 1 entries are queued: one more than an update
// may have says that it has too many (Refusal).
TUpdateInfo ParseUpdateInfo(const QString &Text, const QString &CurrentVersion);
