#pragma once
// The folders of a numbered list on disk: entry k of the list keeps its files in folder <Base><k>
// (user profiles, curve presets), and the list itself (names and count) lives in the settings.
// Deleting entry n moves every later folder one number down, so that folder k always belongs to
// entry k.
//
// A delete is ordered so that a kill or a power cut at any moment leaves a state the next start
// can finish or undo:
//   1. the deleted entry's folder is set aside as ".deleted-<n>-of-<total>" (an empty folder of
//      that name when the entry had none: the name alone tells what was going on);
//   2. the caller stores the shorter list (one write of the settings file);
//   3. the later folders move down one by one, in rising order;
//   4. the folder set aside goes.
// The next start (FinishInterruptedDelete) reads the stored count: the old one means the list was
// not written, and the folder goes back; the new one means the moves still have to be finished.
// A move is one rename, so at any moment the folders below some number have moved and the rest
// have not; the first folder still to move is the first one whose number below is free. Only an
// entry without a folder breaks that rule (its free number looks like a move that happened), so
// before the first folder after such a gap moves, the name set aside gets "-at-<k>": every folder
// below k has moved, none from k on.

#include <QString>

#include <functional>
#include <vector>

class TNumberedFolders
{
public:
    // Base: the folder that holds the numbered folders, with a trailing separator. Noun names one
    // entry in the log ("Profile"), Plural the entries ("profiles").
    TNumberedFolders(QString Base, QString Noun, QString Plural);

    // Deletes folder Number of a list of Total entries and moves each later folder one number
    // down. All or nothing: when a folder cannot be moved, what was moved goes back, the deleted
    // folder is restored, the failure is logged and the result is false.
    //
    // Commit, when given, runs once the folder is set aside and before any other folder moves (the
    // list's one write); when it fails nothing moves and the folder is put back. When a move fails
    // after it, Undo runs once the folders are back (it stores the old list again); when Undo
    // fails, the folder stays set aside for the next start, which then finishes the delete.
    bool Delete(int Number, int Total, const std::function<bool()> &Commit = {},
                const std::function<bool()> &Undo = {});

    // Finishes or undoes a delete that did not finish (see above). StoredTotal is the list's count
    // as the settings hold it now. A folder set aside whose count fits neither is left alone.
    void FinishInterruptedDelete(int StoredTotal);

    QString Folder(int Number) const { return FBase + QString::number(Number); }

    // The name a delete gives the folder set aside; "-at-<k>" when From is above Number + 1.
    static QString AsideName(int Number, int Total, int From = -1);
    // Reads such a name back: the deleted number, the total and the first folder still to move.
    static bool ParseAsideName(const QString &Name, int &Number, int &Total, int &From);

private:
    // Moves the folders From..Total - 1 one number down, each one only when the number below is
    // free, keeping the name set aside (Aside, updated) true to what has moved. Moved gets the
    // numbers that moved. False at the first move that fails when StopOnFailure, which then leaves
    // Failed with the folder that did not move.
    bool MoveDown(int Number, int From, int Total, QString &Aside, std::vector<int> *Moved,
                  bool StopOnFailure, int *Failed = nullptr);
    bool RenameAside(QString &Aside, const QString &To);

    QString FBase;
    QString FNoun;
    QString FPlural;
};
