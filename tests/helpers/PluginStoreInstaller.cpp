// The child of the plugin-install kill test (tests/update/PluginInstallKillTest.cpp): installs and
// uninstalls a plugin through the plugin store window, over and over, until it is killed.
//
//   xqz_plugin_store_installer <folder> <first generation>
//
// The store is a loopback HTTP server of its own, whose plugin "plugins/kill/k.xqp" holds a new
// generation for every install (PluginInstallKillFiles.h). Starts as the program does (what a
// kill cut short is undone first), prints "ready", then for as long as it lives: installs the
// plugin when it is not installed (and checks that it is whole), uninstalls it when it is, and
// prints "." after each. It dies with its parent.

#include "update/PluginInstallKillFiles.h"

#include "core/Consts.h"
#include "core/Log.h"
#include "support/LoopbackHttpServer.h"
#include "telemetry/FormPlugins.h"
#include "telemetry/PluginInstall.h"
#include "update/StoreDownloadClient.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTableWidget>

#include <cstdint>
#include <cstdio>
#include <functional>

#include <csignal>
#include <sys/prctl.h>

namespace {

bool WaitUntil(const std::function<bool()> &Done)
{
    QElapsedTimer timer;
    timer.start();
    while (!Done()) {
        if (timer.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

QByteArray ReadFile(const QString &Path)
{
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Nobody reads its logs: lines go nowhere instead of piling up.
    DropEarlyLogLines();
    const QStringList args = QCoreApplication::arguments();
    bool ok = false;
    const std::uint32_t first = args.size() == 3 ? args.at(2).toUInt(&ok) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: xqz_plugin_store_installer <folder> <first generation>\n");
        return 2;
    }
    SetAppFolder(args.at(1) + QLatin1Char('/'));
    FinishInterruptedInstall(AppFolder());

    using namespace PluginInstallKillFiles;
    LoopbackHttpServer server;
    if (!server.Listen())
        return 3;
    server.SetBody("/store/plugins.json", Index());
    PluginStoreURL = server.Url(QStringLiteral("/store/"));
    TFormPlugins store(std::make_unique<TStoreDownloadClient>(), nullptr);
    store.show();

    std::printf("ready\n");
    std::fflush(stdout);
    for (std::uint32_t g = first;; ++g) {
        server.SetBody("/store/" + MetaPath.toUtf8(), Script(g, "meta"));
        server.SetBody("/store/" + MainPath.toUtf8(), Script(g, "main"));
        store.Reload();
        if (!WaitUntil([&] { return !store.Transferring() && store.PluginList->rowCount() == 1; })) {
            std::fprintf(stderr, "the index was not listed\n");
            return 1;
        }
        store.PluginList->selectRow(0);
        store.PopupMenu1Popup();
        const bool install = store.mAction->text() != QLatin1String("Uninstall");
        store.mActionClick();
        if (!WaitUntil([&] { return !store.Transferring(); })) {
            std::fprintf(stderr, "the %s did not end\n", install ? "install" : "removal");
            return 1;
        }
        const QByteArray meta = ReadFile(AppFolder() + MetaPath);
        const QByteArray main = ReadFile(AppFolder() + MainPath);
        if (install && (meta != Script(g, "meta") || main != Script(g, "main"))) {
            std::fprintf(stderr, "generation %u was not installed whole: %s\n", g,
                         qPrintable(store.lblStatus->text()));
            return 1;
        }
        std::fputc('.', stdout);
        std::fflush(stdout);
    }
}
