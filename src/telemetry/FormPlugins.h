#pragma once
// The plugin store window ("Plugin Store"): the plugins that the store's index "plugins.json"
// offers, beside the plugins of the last local scan, each with its state; its context menu
// installs, re-installs or uninstalls the chosen one. A plugin is installed by fetching its meta
// script and then its main script into the same relative place under the program folder, where the
// next "Reload" of the plugins finds it.
//
// The index is fetched again at every show, by "Refresh" and after every install or uninstall;
// the status text below the list keeps what it says until something new is to be said. While a
// transfer runs, "Refresh" and the context menu's action are disabled. Entries that cannot
// be taken (a path that would leave the plugins folder, a name with a control of the writing
// direction, an entry that is no entry) are not listed: the log names each, in the log window as
// well as the file, the window says how many.
//
// The store's address (PluginStoreURL) may change while the window is open, when the settings file
// is reloaded: it is taken at each fetch of the index, and an install fetches its scripts from the
// address that the list it was chosen from came from. Without an address the index is asked for
// at the bare "plugins.json", which the download client refuses; the window then lists the local
// plugins all the same.
//
// An install goes through TPluginInstall: both scripts are downloaded to temporary names and put in
// place only when both came whole, so a plugin is either whole or absent. Whatever fails (the index,
// a download, a write) is said in words in the log, with the plugin and the address, and in the
// window; an HTTP error answer shows its status code there ("StatusCode: 404").

#include "telemetry/PluginIndex.h"
#include "telemetry/PluginInfo.h"
#include "telemetry/PluginInstall.h"
#include "telemetry/PluginStoreClient.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

class TFormPlugins : public QDialog
{
    Q_OBJECT
public:
    // Columns of the list.
    enum TColumn
    {
        colSeq,
        colName,
        colFileName,
        colVersion,
        colState
    };

    // LocalPlugins gives the plugins of the last local scan (the plugin manager's cache), in its
    // order; null: none.
    TFormPlugins(std::unique_ptr<IPluginStoreClient> Client, std::function<QList<TPluginInfo>()> LocalPlugins,
                 QWidget *Parent = nullptr);
    ~TFormPlugins() override;

    // Empties the list and fetches the index again.
    void Reload();
    // Fetches the next file of the download queue (the first with First); past its end, Reload.
    void DownloadNext(bool First);
    // The context menu's caption for the selected row.
    void PopupMenu1Popup();
    // The context menu's action on the selected row.
    void mActionClick();

    // A transfer of this window is under way.
    bool Transferring() const { return FTransferring; }

    QTableWidget *PluginList = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *mAction = nullptr;
    QLabel *lblStatus = nullptr;
    QPushButton *btnRefresh = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *Event) override;

private:
    void HTTPDone(const QByteArray &Body, const QString &ContentType);
    // A transfer failed (IPluginStoreClient::TFailed).
    void HTTPFailed(int ErrorCode, const QString &Why);
    // The server answered with an HTTP error: the status text is "StatusCode: " and its code.
    void HTTPError(int ErrorCode);
    // Starts the GET of the store's Path; false when it did not start.
    bool Fetch(const QString &Path);
    void ListIndex(const QByteArray &Body);
    // The rows of the plugins of the last local scan that the index did not list.
    void ListLocalPlugins();
    // A web page (by its Content-Type or its first character) fails the download.
    void SaveDownload(const QByteArray &Body, const QString &ContentType);
    void AddRow(const QString &Name, const QString &Path, const QString &Version, const QString &State);
    void SetTransferring(bool Value);
    // The failure of a step: said in the status line, the queue stopped.
    void Stop(const QString &Text);
    // The install under way failed (Why): undone, said in the window and the log.
    void InstallFailed(const QString &Why);
    // The install's download of FCurrentFileName gave no script, for Why.
    void DownloadFailed(const QString &Why);
    // The State cell of Path's row, from the files on disk.
    void RefreshState(const QString &Path);
    int SelectedRow() const;

    std::unique_ptr<IPluginStoreClient> client;
    std::function<QList<TPluginInfo>()> FLocalPlugins;
    bool FQueryInfoStage = true;
    QString FCurrentFileName;
    int FCurrentFileIndex = 0;
    QStringList FDownloadQueue;
    QHash<QString, int> FPluginCache;
    bool FTransferring = false;
    // The install under way and the name of its plugin.
    std::unique_ptr<TPluginInstall> FInstall;
    QString FInstallName;
    // The address of the transfer under way.
    QString FCurrentUrl;
    // The store address the list was fetched from.
    QString FStoreBase;
};
