#include "telemetry/FormPlugins.h"

#include "core/Consts.h"
#include "core/Log.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QUrl>

namespace {

// The address of a file of the store: its base address and the path, each part encoded. Without a
// base address it is the bare path, which the download client refuses.
QString StoreAddress(const QString &Base, const QString &Path)
{
    QString base = Base;
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QStringList parts;
    for (const QString &part : Path.split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return base + parts.join(QLatin1Char('/'));
}

// Text and a reason as one sentence: "Text: Reason." without a second full stop.
QString Sentence(const QString &Text, const QString &Reason)
{
    QString text = Reason.isEmpty() ? Text : Text + QStringLiteral(": ") + Reason;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// A path from the index as a log line shows it: controls and format characters (line breaks, the
// controls of the writing direction) as \uXXXX, so that a skipped entry's path can neither turn the
// rest of its line around nor start a line of its own in the log window.
QString ShownPath(const QString &Path)
{
    QString shown;
    shown.reserve(Path.size());
    for (const QChar c : Path) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            shown += QStringLiteral("\\u") +
                     QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// Why a transfer failed, in words, also when the client gave no text.
QString FailureText(int ErrorCode, const QString &Why)
{
    if (!Why.isEmpty())
        return Why;
    return ErrorCode > 0 ? QStringLiteral("the server answered with status %1").arg(ErrorCode)
                         : QStringLiteral("no answer came");
}

// A web page rather than a script: what a captive portal or a server's error page answers with a
// 200. The answer may say so (its Content-Type, whatever parameters follow, in any letter case;
// several types when the field was repeated), and Python source cannot begin with '<' (a
// byte-order mark and blanks may stand before it), whatever the answer says.
bool IsWebPage(const QByteArray &Body, const QString &ContentType)
{
    for (const QString &type : ContentType.split(QLatin1Char(','))) {
        const QString mediaType = type.section(QLatin1Char(';'), 0, 0).trimmed();
        if (mediaType.compare(QStringLiteral("text/html"), Qt::CaseInsensitive) == 0 ||
            mediaType.compare(QStringLiteral("application/xhtml+xml"), Qt::CaseInsensitive) == 0)
            return true;
    }
    qsizetype at = Body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < Body.size() && (Body[at] == ' ' || (Body[at] >= '\t' && Body[at] <= '\r')))
        ++at;
    return at < Body.size() && Body[at] == '<';
}

} // namespace

TFormPlugins::TFormPlugins(std::unique_ptr<IPluginStoreClient> Client,
                           std::function<QList<TPluginInfo>()> LocalPlugins, QWidget *Parent)
    : QDialog(Parent), client(std::move(Client)), FLocalPlugins(std::move(LocalPlugins))
{
    setObjectName(QStringLiteral("FormPlugins"));
    setWindowTitle(QStringLiteral("Plugin Store"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(624, 442);

    PluginList = new QTableWidget(0, 5, this);
    PluginList->setObjectName(QStringLiteral("PluginList"));
    PluginList->setGeometry(8, 8, 608, 364);
    PluginList->setHorizontalHeaderLabels({QStringLiteral("Seq."), QStringLiteral("Name"),
                                           QStringLiteral("File Name"), QStringLiteral("Version"),
                                           QStringLiteral("State")});
    PluginList->verticalHeader()->hide();
    PluginList->setShowGrid(true);
    PluginList->setSelectionBehavior(QAbstractItemView::SelectRows);
    PluginList->setSelectionMode(QAbstractItemView::SingleSelection);
    PluginList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PluginList->setWordWrap(false);
    // The four named widths and a narrow "Seq." fill the list without a scroll bar.
    PluginList->setColumnWidth(colSeq, 44);
    PluginList->setColumnWidth(colName, 200);
    PluginList->setColumnWidth(colFileName, 200);
    PluginList->setColumnWidth(colVersion, 60);
    PluginList->setColumnWidth(colState, 94);
    PluginList->horizontalHeader()->setStretchLastSection(true);
    PluginList->setStyleSheet(
        QStringLiteral("QTableWidget { background: black; color: #E8E8E8; gridline-color: #505050;"
                       " selection-background-color: #2A5699; selection-color: white; }"));
    PluginList->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    mAction = PopupMenu1->addAction(QStringLiteral("Install"));
    mAction->setObjectName(QStringLiteral("mAction"));
    connect(mAction, &QAction::triggered, this, &TFormPlugins::mActionClick);
    connect(PluginList, &QWidget::customContextMenuRequested, this, [this](const QPoint &At) {
        PopupMenu1Popup();
        PopupMenu1->popup(PluginList->viewport()->mapToGlobal(At));
    });

    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    // Up to three lines: what failed, for which plugin, from which address.
    lblStatus->setGeometry(10, 376, 426, 60);
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setWordWrap(true);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatus->setText(QString());

    btnRefresh = new QPushButton(QStringLiteral("Refresh"), this);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnRefresh->setGeometry(446, 404, 80, 28);
    btnRefresh->setAutoDefault(false);
    connect(btnRefresh, &QPushButton::clicked, this, &TFormPlugins::Reload);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(536, 404, 80, 28);
    btnClose->setAutoDefault(false);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

TFormPlugins::~TFormPlugins() = default;

void TFormPlugins::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    if (!Event->spontaneous())
        Reload();
}

void TFormPlugins::Reload()
{
    if (FTransferring)
        return;
    PluginList->setRowCount(0);
    FPluginCache.clear();
    // lblStatus keeps what it says until something new is to be said.
    FQueryInfoStage = true;
    // Kept for the installs from this list: a scripts pair from two stores would not belong together.
    FStoreBase = PluginStoreURL;
    Fetch(QStringLiteral("plugins.json"));
}

bool TFormPlugins::Fetch(const QString &Path)
{
    FCurrentUrl = StoreAddress(FStoreBase, Path);
    const bool started = client->Get(
        FCurrentUrl, [this](const QByteArray &Body, const QString &ContentType) { HTTPDone(Body, ContentType); },
        [this](int StatusCode, const QString &Why) { HTTPFailed(StatusCode, Why); });
    if (!started) {
        Stop(QStringLiteral("A download is still under way."));
        return false;
    }
    SetTransferring(true);
    return true;
}

void TFormPlugins::HTTPDone(const QByteArray &Body, const QString &ContentType)
{
    if (FQueryInfoStage) {
        SetTransferring(false);
        ListIndex(Body);
        return;
    }
    SaveDownload(Body, ContentType);
}

void TFormPlugins::HTTPFailed(int ErrorCode, const QString &Why)
{
    // What failed, for which plugin and from where, goes to the log (and stays the status text's
    // tooltip); an HTTP error answer's status code is then the status text.
    const QString why = FailureText(ErrorCode, Why);
    if (FInstall) {
        DownloadFailed(why);
    } else {
        const QString text =
            Sentence(QStringLiteral("The plugin list could not be downloaded from %1").arg(FCurrentUrl), why);
        LogMessage(etError, QStringLiteral("Plugin store: ") + text, true);
        Stop(text);
        // A store without an address offers nothing, yet the window still shows the plugins that
        // are here.
        if (FStoreBase.isEmpty())
            ListLocalPlugins();
    }
    if (ErrorCode > 0)
        HTTPError(ErrorCode);
}

void TFormPlugins::HTTPError(int ErrorCode)
{
    lblStatus->setText(QStringLiteral("StatusCode: ") + QString::number(ErrorCode));
}

void TFormPlugins::Stop(const QString &Text)
{
    lblStatus->setText(Text);
    lblStatus->setToolTip(Text);
    FDownloadQueue.clear();
    FQueryInfoStage = true;
    SetTransferring(false);
}

void TFormPlugins::InstallFailed(const QString &Why)
{
    const QString path = FInstall ? FInstall->MetaPath() : FCurrentFileName;
    if (FInstall)
        FInstall->Abandon();
    FInstall.reset();
    const QString text = Sentence(QStringLiteral("%1 was not installed").arg(FInstallName), Why);
    LogMessage(etError, QStringLiteral("Plugin store: ") + text, true);
    Stop(text);
    RefreshState(path);
}

void TFormPlugins::RefreshState(const QString &Path)
{
    for (int row = 0; row < PluginList->rowCount(); ++row) {
        QTableWidgetItem *file = PluginList->item(row, colFileName);
        QTableWidgetItem *state = PluginList->item(row, colState);
        if (file != nullptr && state != nullptr && file->text() == Path && state->text() != StatusLocal)
            state->setText(GetPluginStatus(AppFolder(), Path));
    }
}

void TFormPlugins::ListIndex(const QByteArray &Body)
{
    const TPluginIndexRead index = ReadPluginIndex(QString::fromUtf8(Body));
    QStringList problems;
    if (!index.Error.isEmpty()) {
        const QString text = Sentence(
            QStringLiteral("The plugin list from %1 could not be read").arg(FCurrentUrl), index.Error);
        LogMessage(etError, QStringLiteral("Plugin store: ") + text, true);
        problems << text;
    }
    int skipped = 0;
    for (const TPluginIndexRead::TSkipped &entry : index.Skipped) {
        // Posted as well: the window sends the user to the log for the reasons.
        LogMessage(etWarning,
                   QStringLiteral("Plugin store: entry %1 of the plugin list from %2 skipped, %3")
                       .arg(entry.Number)
                       .arg(FCurrentUrl, entry.Why),
                   true);
        ++skipped;
    }
    for (const TPluginMeta &meta : index.Metas.plugins) {
        QString why;
        if (!IsStoreIndexPath(meta.path, &why) || !StorePluginFile(AppFolder(), meta.path, &why))
            why = QStringLiteral("its path ") + why;
        else if (HasBidiControl(meta.name) || HasBidiControl(meta.version))
            why = QStringLiteral("its name or version has a Unicode control of the writing direction");
        if (!why.isEmpty()) {
            LogMessage(
                etWarning,
                QStringLiteral("Plugin store: entry \"%1\" skipped, %2").arg(ShownPath(meta.path), why),
                true);
            ++skipped;
            continue;
        }
        AddRow(meta.name, meta.path, meta.version, GetPluginStatus(AppFolder(), meta.path));
        FPluginCache.insert(meta.path, 1);
    }
    if (skipped > 0)
        problems << (skipped == 1
                         ? QStringLiteral("1 entry of the plugin list was skipped, as unsafe or unreadable "
                                          "(the log says why).")
                         : QStringLiteral("%1 entries of the plugin list were skipped, as unsafe or "
                                          "unreadable (the log says why).")
                               .arg(skipped));
    if (!problems.isEmpty()) {
        lblStatus->setText(problems.join(QLatin1Char(' ')));
        lblStatus->setToolTip(lblStatus->text());
    }
    ListLocalPlugins();
}

void TFormPlugins::ListLocalPlugins()
{
    if (!FLocalPlugins)
        return;
    for (const TPluginInfo &info : FLocalPlugins()) {
        if (!FPluginCache.contains(info.Path))
            AddRow(info.Name, info.Path, info.Version, StatusLocal);
    }
}

void TFormPlugins::AddRow(const QString &Name, const QString &Path, const QString &Version,
                          const QString &State)
{
    const int row = PluginList->rowCount();
    PluginList->insertRow(row);
    const QStringList texts{QString::number(row + 1), Name, Path, Version, State};
    for (int column = 0; column < texts.size(); ++column)
        PluginList->setItem(row, column, new QTableWidgetItem(texts[column]));
}

int TFormPlugins::SelectedRow() const
{
    const QList<QTableWidgetItem *> selected = PluginList->selectedItems();
    return selected.isEmpty() ? -1 : selected.front()->row();
}

void TFormPlugins::PopupMenu1Popup()
{
    const int row = SelectedRow();
    if (row >= 0)
        mAction->setText(PluginActionCaption(PluginList->item(row, colState)->text()));
    mAction->setEnabled(!FTransferring);
}

void TFormPlugins::mActionClick()
{
    const int row = SelectedRow();
    if (row < 0 || FTransferring)
        return;
    const QString path = PluginList->item(row, colFileName)->text();
    QString name = PluginList->item(row, colName)->text();
    if (name.isEmpty())
        name = path;
    const QString action = PluginActionCaption(PluginList->item(row, colState)->text());
    if (action == QLatin1String("Install") || action == QLatin1String("Re-Install")) {
        FInstall = std::make_unique<TPluginInstall>(AppFolder(), path);
        FInstallName = name;
        FCurrentFileName = path;
        QString why;
        if (!FInstall->Begin(why)) {
            InstallFailed(why);
            return;
        }
        FQueryInfoStage = false;
        FDownloadQueue = QStringList{FInstall->MetaPath(), FInstall->MainPath()};
        DownloadNext(true);
    } else if (action == QLatin1String("Uninstall")) {
        QString why;
        if (!TPluginInstall::Uninstall(AppFolder(), path, why)) {
            const QString text = Sentence(QStringLiteral("%1 was not uninstalled").arg(name), why);
            LogMessage(etError, QStringLiteral("Plugin store: ") + text, true);
            lblStatus->setText(text);
            lblStatus->setToolTip(text);
            RefreshState(path);
            return;
        }
        Reload();
    }
}

void TFormPlugins::DownloadNext(bool First)
{
    FCurrentFileIndex = First ? 0 : FCurrentFileIndex + 1;
    if (FCurrentFileIndex >= FDownloadQueue.size()) {
        FDownloadQueue.clear();
        if (FInstall) {
            QString why;
            if (!FInstall->Commit(why)) {
                InstallFailed(why);
                return;
            }
            FInstall.reset();
        }
        SetTransferring(false);
        Reload();
        return;
    }
    FCurrentFileName = FDownloadQueue[FCurrentFileIndex];
    if (!Fetch(FCurrentFileName) && FInstall)
        InstallFailed(QStringLiteral("a download is still under way"));
}

void TFormPlugins::DownloadFailed(const QString &Why)
{
    InstallFailed(
        QStringLiteral("%1 could not be downloaded from %2: %3").arg(FCurrentFileName, FCurrentUrl, Why));
}

void TFormPlugins::SaveDownload(const QByteArray &Body, const QString &ContentType)
{
    if (IsWebPage(Body, ContentType)) {
        DownloadFailed(QStringLiteral("The server sent a web page, not the script."));
        return;
    }
    QString why;
    if (!FInstall || !FInstall->Stage(FCurrentFileName, Body, why)) {
        InstallFailed(why);
        return;
    }
    DownloadNext(false);
}

void TFormPlugins::SetTransferring(bool Value)
{
    FTransferring = Value;
    btnRefresh->setEnabled(!Value);
    mAction->setEnabled(!Value);
}
