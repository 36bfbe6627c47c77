/*
 * Carries out the delete protocol the class describes. Delete clears any old folder of the same
 * aside name, sets the entry's folder aside under the name AsideName builds, lets Commit store the
 * list, moves the later folders down through MoveDown and removes the aside. When a move fails, it
 * walks the recorded moves back in reverse and calls Undo. FinishInterruptedDelete scans Base for
 * aside names, reads them with ParseAsideName and, comparing the stored count with the name's
 * total, puts the folder back, finishes the moves or leaves it alone. RenameAside keeps the aside
 * path variable in step with the name on disk.
 */
#include "core/NumberedFolders.h"

#include "core/Functions.h"
#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <utility>

namespace {

// Together these build names such as ".deleted-3-of-7-at-5".
const QString AsidePrefix = QStringLiteral(".deleted-");
const QString OfInfix = QStringLiteral("-of-");
const QString AtInfix = QStringLiteral("-at-");

bool PathExists(const QString &Path)
{
    const QFileInfo info(Path);
    // exists() follows links, so isSymLink also counts a link whose target is gone.
    return info.exists() || info.isSymLink();
}

bool RemovePath(const QString &Path)
{
    const QFileInfo info(Path);
    // A link to a folder is removed as a link, without deleting what it points to.
    if (info.isDir() && !info.isSymLink())
        return DeleteFolder(Path);
    return QFile::remove(Path);
}

bool IsEmptyFolder(const QString &Path)
{
    const QFileInfo info(Path);
    // Hidden and system entries count, so a folder holding only dot files is not empty.
    return info.isDir() && !info.isSymLink() &&
           QDir(Path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A whole decimal number without sign or blanks.
bool ParseNumber(const QString &Text, int &Value)
{
    if (Text.isEmpty())
        return false;
    // Rejects "+3", " 3" and "-1"; toInt then rejects numbers too large for an int.
    for (const QChar c : Text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    Value = Text.toInt(&ok);
    return ok;
}

} // namespace

TNumberedFolders::TNumberedFolders(QString Base, QString Noun, QString Plural)
    : FBase(std::move(Base)), FNoun(std::move(Noun)), FPlural(std::move(Plural))
{
}

QString TNumberedFolders::AsideName(int Number, int Total, int From)
{
    QString name = AsidePrefix + QString::number(Number) + OfInfix + QString::number(Total);
    // AsideName(3, 7) gives ".deleted-3-of-7"; with From 5 it gives ".deleted-3-of-7-at-5". From
    // at Number + 1, or the default -1, adds nothing.
    if (From > Number + 1)
        name += AtInfix + QString::number(From);
    return name;
}

bool TNumberedFolders::ParseAsideName(const QString &Name, int &Number, int &Total, int &From)
{
    if (!Name.startsWith(AsidePrefix))
        return false;
    QString rest = Name.sliced(AsidePrefix.size());
    From = -1;
    // "-at-" is cut off first, so the rest must split into exactly two numbers around "-of-".
    const qsizetype at = rest.indexOf(AtInfix);
    if (at >= 0) {
        if (!ParseNumber(rest.sliced(at + AtInfix.size()), From))
            return false;
        rest.truncate(at);
    }
    const QStringList parts = rest.split(OfInfix);
    // Number must be below Total: ".deleted-7-of-7" is rejected.
    if (parts.size() != 2 || !ParseNumber(parts[0], Number) || !ParseNumber(parts[1], Total) ||
        Number >= Total)
        return false;
    if (From < 0)
        From = Number + 1;
    // From must lie in Number + 1..Total; From equal to Total means every later folder has moved.
    return From > Number && From <= Total;
}

bool TNumberedFolders::RenameAside(QString &Aside, const QString &To)
{
    if (Aside == To)
        return true;
    if (!QDir().rename(Aside, To)) {
        LogMessage(etError, QStringLiteral("%1 could not be renamed to %2.").arg(Aside, To), true);
        return false;
    }
    // Aside changes only after a successful rename, so it always names what is on disk.
    Aside = To;
    return true;
}

bool TNumberedFolders::MoveDown(int Number, int From, int Total, QString &Aside, std::vector<int> *Moved,
                                bool StopOnFailure, int *Failed)
{
    QDir dir;
    // A number without a folder was passed since the name set aside last said where the moves
    // stand.
    bool gap = false;
    for (int i = From; i < Total; ++i) {
        const QString from = Folder(i);
        const QString to = Folder(i - 1);
        // A missing folder opens a gap; the next folder that moves first records its number in the
        // aside name.
        if (!QFileInfo(from).isDir()) {
            gap = true;
            continue;
        }
        if (PathExists(to) && !StopOnFailure)
            continue; // moved before (the moves of a delete that did not finish)
        // When finishing (StopOnFailure false) an occupied target was skipped above; in Delete an
        // occupied target makes the move fail.
        bool moved = !PathExists(to);
        // The aside is renamed to "-at-i" before folder i moves, so a kill between the two steps
        // shows i as the first still to move. A failed rename counts as a failed move.
        if (moved && gap)
            moved = RenameAside(Aside, FBase + AsideName(Number, Total, i));
        gap = false;
        moved = moved && dir.rename(from, to);
        if (!moved) {
            LogMessage(etError,
                       StopOnFailure
                           ? QStringLiteral("%1 %2 could not be renamed to %3. The %4 are left as "
                                            "they were.")
                                 .arg(FNoun, from, to, FPlural)
                           : QStringLiteral("%1 %2 could not be renamed to %3.").arg(FNoun, from, to),
                       true);
            // In Delete this stops at the first failure; when finishing, the failure is logged and
            // the loop goes on.
            if (StopOnFailure) {
                if (Failed != nullptr)
                    *Failed = i;
                return false;
            }
            continue;
        }
        if (Moved != nullptr)
            Moved->push_back(i);
        LogMessage(etInfo, QStringLiteral("%1 %2 renamed to %3").arg(FNoun, from, to));
    }
    return true;
}

bool TNumberedFolders::Delete(int Number, int Total, const std::function<bool()> &Commit,
                              const std::function<bool()> &Undo)
{
    const QString deleted = Folder(Number);
    QString aside = FBase + AsideName(Number, Total);
    // A folder of the same name left from before is in the way (whatever it says of its moves).
    const QStringList before =
        QDir(FBase).entryList({AsideName(Number, Total) + QLatin1Char('*')},
                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The pattern ".deleted-3-of-7*" also matches ".deleted-3-of-70", which parses with total 70
    // and is skipped.
    for (const QString &name : before) {
        int number = 0;
        int total = 0;
        int from = 0;
        if (!ParseAsideName(name, number, total, from) || number != Number || total != Total)
            continue;
        if (!RemovePath(FBase + name)) {
            LogMessage(etError,
                       QStringLiteral("%1 %2 could not be deleted: %3 is in the way.")
                           .arg(FNoun, deleted, FBase + name),
                       true);
            return false;
        }
    }
    QDir dir;
    const bool hadFolder = PathExists(deleted);
    // With no folder, an empty one is created under the aside name, so the name alone records the
    // delete.
    if (hadFolder ? !dir.rename(deleted, aside) : !dir.mkpath(aside)) {
        LogMessage(etError, QStringLiteral("%1 %2 could not be deleted.").arg(FNoun, deleted), true);
        return false;
    }
    // Undoes step 1: the folder is renamed back, or the empty marker is removed.
    const auto putBack = [&] {
        if (hadFolder ? !dir.rename(aside, deleted) : !dir.rmdir(aside))
            LogMessage(etError,
                       QStringLiteral("%1 %2 could not be restored from %3.").arg(FNoun, deleted, aside),
                       true);
    };
    // Commit failing means the list was not stored and nothing has moved yet.
    if (Commit && !Commit()) {
        putBack();
        return false;
    }
    LogMessage(etInfo, QStringLiteral("%1 %2 deleted.").arg(FNoun, deleted));
    LogMessage(etInfo, QStringLiteral("Adjusting other %1...").arg(FPlural));

    std::vector<int> moved;
    if (!MoveDown(Number, Number + 1, Total, aside, &moved, true)) {
        // Back up again in reverse order. The name set aside keeps telling the truth on the way:
        // a folder below the number it names is moved back only once it names that folder.
        int from = Number + 1;
        int parsedNumber = 0;
        int parsedTotal = 0;
        // From is read from the aside's current name; without "-at-" it stays Number + 1.
        ParseAsideName(QFileInfo(aside).fileName(), parsedNumber, parsedTotal, from);
        for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
            const QString back = Folder(*it);
            const QString now = Folder(*it - 1);
            // Example: Number 2, folder 4 missing, moved {3, 5, 6}, aside "-at-5". Folder 6 and
            // then 5 move back with the name unchanged; at 3, which is below 5, the name is
            // renamed to AsideName(2, Total, 3), which drops "-at-", before 2 moves back to 3.
            if (*it < from && RenameAside(aside, FBase + AsideName(Number, Total, *it)))
                from = *it;
            if (!dir.rename(now, back))
                LogMessage(etError,
                           QStringLiteral("%1 %2 could not be moved back to %3.").arg(FNoun, now, back),
                           true);
        }
        // The old list first: until it is stored again, the folder set aside tells the next start to
        // finish the delete instead.
        if (Undo && !Undo()) {
            // Undo runs before putBack; if it fails, the aside stays so the next start finishes
            // the delete against the shorter stored list.
            LogMessage(
                etError,
                QStringLiteral("%1 %2 is left set aside as %3: the old list could not be stored again.")
                    .arg(FNoun, deleted, aside),
                true);
            return false;
        }
        putBack();
        return false;
    }
    // The delete counts as done even if the aside cannot be fully removed; only a warning is
    // logged.
    if (!RemovePath(aside))
        LogMessage(etWarning, QStringLiteral("%1 could not be removed completely.").arg(aside), true);
    return true;
}

void TNumberedFolders::FinishInterruptedDelete(int StoredTotal)
{
    // Only folders are considered, because every aside is a folder, even the empty marker.
    const QStringList asides = QDir(FBase).entryList({AsidePrefix + QLatin1Char('*')},
                                                     QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : asides) {
        int number = 0;
        int total = 0;
        int from = 0;
        if (!ParseAsideName(name, number, total, from))
            continue;
        QString aside = FBase + name;
        const QString deleted = Folder(number);
        QDir dir;
        // Same total: an empty aside was only a marker and is removed; otherwise it is renamed
        // back when its number is free. One less: MoveDown resumes from From, logs any failure and
        // goes on. Any other count leaves the aside alone.
        if (StoredTotal == total) {
            // The list was not written (or was stored again): the delete did not happen.
            if (IsEmptyFolder(aside) ? dir.rmdir(aside)
                                     : (!PathExists(deleted) && dir.rename(aside, deleted)))
                LogMessage(
                    etInfo,
                    QStringLiteral("%1 %2 was not deleted: the program ended first.").arg(FNoun, deleted),
                    true);
            else
                LogMessage(etWarning,
                           QStringLiteral("%1 is left as it is: %2 is in its place.").arg(aside, deleted),
                           true);
        } else if (StoredTotal == total - 1) {
            // The list was written: the later folders still move down, then the deleted one goes.
            MoveDown(number, from, total, aside, nullptr, false);
            // The aside is removed even when some moves failed; those failures were logged by
            // MoveDown.
            if (RemovePath(aside))
                LogMessage(etInfo, QStringLiteral("%1 %2 deleted.").arg(FNoun, deleted), true);
            else
                LogMessage(etWarning, QStringLiteral("%1 could not be removed completely.").arg(aside), true);
        } else {
            // The list changed since: nothing tells where the folder belongs, and nothing is thrown away.
            LogMessage(
                etWarning,
                QStringLiteral("%1 was set aside by a delete that did not finish; it is left as it is.")
                    .arg(aside),
                true);
        }
    }
}
