#include "telemetry/FormPlugins.h"

#include "core/Consts.h"
#include "core/Functions.h"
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

// The address of a file of the store: its base address and the path, each part encoded.
QString StoreAddress(const QString &Path)
{
    QString base = PluginStoreURL;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    QStringList parts;
    for (const QString &part : Path.split(QLatin1Char('/')))
        parts << QString::fromLatin1(QUrl::toPercentEncoding(part));
    return base + parts.join(QLatin1Char('/'));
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
    PluginList->setGeometry(8, 8, 608, 386);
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
    lblStatus->setGeometry(10, 404, 420, 28);
    lblStatus->setTextFormat(Qt::PlainText);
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
    lblStatus->clear();
    FQueryInfoStage = true;
    if (PluginStoreURL.isEmpty()) {
        lblStatus->setText(QStringLiteral("No plugin store address is set (Plugins/Store)."));
        ListIndex({});
        return;
    }
    Fetch(QStringLiteral("plugins.json"));
}

bool TFormPlugins::Fetch(const QString &Path)
{
    const bool started = client->Get(
        StoreAddress(Path), [this](const QByteArray &Body) { HTTPDone(Body); },
        [this](int StatusCode, const QString &Why) { HTTPFailed(StatusCode, Why); });
    if (!started) {
        Stop(QStringLiteral("A download is still under way."));
        return false;
    }
    SetTransferring(true);
    return true;
}

void TFormPlugins::HTTPDone(const QByteArray &Body)
{
    if (FQueryInfoStage) {
        SetTransferring(false);
        ListIndex(Body);
        return;
    }
    SaveDownload(Body);
}

void TFormPlugins::HTTPFailed(int StatusCode, const QString &Why)
{
    Stop(StatusCode > 0 ? QStringLiteral("StatusCode: %1").arg(StatusCode) : Why);
}

void TFormPlugins::Stop(const QString &Text)
{
    lblStatus->setText(Text);
    FDownloadQueue.clear();
    FQueryInfoStage = true;
    SetTransferring(false);
}

void TFormPlugins::ListIndex(const QByteArray &Body)
{
    const TPluginMetas metas = ParsePluginIndex(QString::fromUtf8(Body));
    for (const TPluginMeta &meta : metas.plugins) {
        QString why;
        if (!IsStoreIndexPath(meta.path, &why) || !StorePluginFile(AppFolder(), meta.path, &why)) {
            LogMessage(etWarning,
                       QStringLiteral("Plugin store: entry \"%1\" skipped, its path %2").arg(meta.path, why));
            continue;
        }
        AddRow(meta.name, meta.path, meta.version, GetPluginStatus(AppFolder(), meta.path));
        FPluginCache.insert(meta.path, 1);
    }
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
    const QString action = PluginActionCaption(PluginList->item(row, colState)->text());
    if (action == QLatin1String("Install") || action == QLatin1String("Re-Install")) {
        FQueryInfoStage = false;
        FDownloadQueue = QStringList{path, MainScriptPath(path)};
        DownloadNext(true);
    } else if (action == QLatin1String("Uninstall")) {
        for (const QString &file : {path, MainScriptPath(path)}) {
            if (const std::optional<QString> target = StorePluginFile(AppFolder(), file))
                QFile::remove(*target);
        }
        Reload();
    }
}

void TFormPlugins::DownloadNext(bool First)
{
    FCurrentFileIndex = First ? 0 : FCurrentFileIndex + 1;
    if (FCurrentFileIndex >= FDownloadQueue.size()) {
        FDownloadQueue.clear();
        SetTransferring(false);
        Reload();
        return;
    }
    FCurrentFileName = FDownloadQueue[FCurrentFileIndex];
    Fetch(FCurrentFileName);
}

void TFormPlugins::SaveDownload(const QByteArray &Body)
{
    QString why;
    const std::optional<QString> target = StorePluginFile(AppFolder(), FCurrentFileName, &why);
    if (!target) {
        LogMessage(
            etWarning,
            QStringLiteral("Plugin store: \"%1\" not written, its path %2").arg(FCurrentFileName, why));
        Stop(QStringLiteral("%1 cannot be installed: its path %2.").arg(FCurrentFileName, why));
        return;
    }
    if (!QDir().mkpath(QFileInfo(*target).absolutePath()) || !SaveFileAtomically(*target, Body)) {
        Stop(QStringLiteral("Unable to write %1.").arg(*target));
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
