#pragma once
// Installing and removing a plugin of the store so that, whatever happens (a failed download, a full
// disk, a kill at any moment), the plugin on disk is either whole or absent: never a meta script
// whose main script is missing or cut short, never the meta script of one version beside the main
// script of another.
//
// An install first notes the plugin in the journal (".store-install" in the plugins folder), then
// writes each downloaded script to a temporary name beside its place (".<name>.store-part", which
// the plugin scan never lists), synced to the disk. Only when both are there and whole does it move
// them into place: the old meta script goes first (the plugin is absent from then on, as the scan
// finds plugins by their meta script), then the main script takes its place, and the meta script
// last, which makes the plugin whole. Then the journal goes.
//
// A kill leaves the journal behind. At the next start, before the plugins are scanned,
// FinishInterruptedInstall removes what the install had begun: its temporary files, and a main
// script whose meta script is not in place (the state between the moves). The plugin is then as it
// was before the install, or absent. An uninstall goes through the journal too (meta script first),
// so that one cut short leaves no lone main script behind.

#include <QByteArray>
#include <QString>

class TPluginInstall
{
public:
    // AppFolder: the program folder; MetaPath: the plugin's meta script as the store names it
    // ("plugins/abc.xqp"), a path IsStoreIndexPath takes.
    TPluginInstall(const QString &AppFolder, const QString &MetaPath);
    // An install neither committed nor abandoned is abandoned.
    ~TPluginInstall();
    TPluginInstall(const TPluginInstall &) = delete;
    TPluginInstall &operator=(const TPluginInstall &) = delete;

    QString MetaPath() const { return FMetaPath; }
    QString MainPath() const { return FMainPath; }

    // Notes the install in the journal. False, with why, when the journal cannot be written or a
    // path leads out of the plugins folder.
    bool Begin(QString &Why);
    // Writes Body, the downloaded file Path (the meta or the main script), to its temporary name,
    // synced. False, with why, when it cannot be written whole.
    bool Stage(const QString &Path, const QByteArray &Body, QString &Why);
    // Both scripts staged: moves them into place and ends the journal. False, with why, when a
    // move fails; what the install had begun is then undone (the plugin may be absent).
    bool Commit(QString &Why);
    // Undoes what the install had begun: the temporary files and the journal go; the plugin stays as
    // it was.
    void Abandon();

    // Removes the plugin's meta script and then its main script. False, with why, when one of them
    // is still there afterwards.
    static bool Uninstall(const QString &AppFolder, const QString &MetaPath, QString &Why);

    // The journal and the temporary name of a script.
    static QString JournalFile(const QString &AppFolder);
    static QString TemporaryFile(const QString &File);

private:
    QString FAppFolder;
    QString FMetaPath;
    QString FMainPath;
    QString FMetaFile; // empty until Begin
    QString FMainFile;
    bool FStagedMeta = false;
    bool FStagedMain = false;
    bool FOpen = false;
};

// The start's half of the journal: when it names an install or uninstall that a kill cut short,
// its temporary files go, and so does the main script when the meta script is not in place; then
// the journal goes. What was removed is logged. Nothing when there is no journal.
void FinishInterruptedInstall(const QString &AppFolder);
