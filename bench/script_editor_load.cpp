// What the Scripting page costs the GUI thread when the file it loads is hostile: the page shown
// with Plugins/LastScript naming
//   (a) a script of 125 MB in short lines,
//   (b) a script of 50 MB on one line,
//   (c) a script of 8 MiB in short lines (the largest the editor takes),
//   (d) a script of 8 MiB on one line,
//   (e) a script of 1 MiB on one line,
//   (f) an ordinary script of 200 lines, for comparison,
//   (g) a script of 8 MiB in lines of 8192 characters (the longest the editor takes),
//   (h) a script of 256 KiB in lines of 8192 characters (the largest the editor wraps).
// For each: how long the GUI thread is held from the page's show until the editor has painted
// (and one key typed at the end of the text has painted), and how much the peak resident memory
// grew. Every case runs in a process of its own so that the peak belongs to it.
//
// Run by hand: build/dev/bench/bench_script_editor_load [case letters, default all]
// Without a display it runs offscreen, where the widgets still paint into their backing store.
#include "BenchHarness.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/ScriptEditForm.h"

#include <Qsci/qsciscintilla.h>

#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

struct TCase
{
    char Letter;
    const char *Name;
    qint64 Bytes;
    qint64 LineBytes; // 0: one line
};

const TCase Cases[] = {
    {'a', "125 MB in short lines", 125'000'000, 20},
    {'b', "50 MB on one line", 50'000'000, 0},
    {'c', "8 MiB in short lines", 8 * 1024 * 1024, 20},
    {'d', "8 MiB on one line", 8 * 1024 * 1024, 0},
    {'e', "1 MiB on one line", 1024 * 1024, 0},
    {'f', "200 lines", 200 * 20, 20},
    {'g', "8 MiB, 8192-char lines", 8 * 1024 * 1024, 8193},
    {'h', "256 KiB, 8192-char lines", 256 * 1024, 8193},
};

bool WriteScript(const QString &Path, const TCase &Case)
{
    QFile file(Path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Lines of LineBytes bytes ("x = 1234567  # 0123" for 20), or one assignment of a long string.
    QByteArray block;
    if (Case.LineBytes == 0) {
        block = QByteArray("s = '");
        block += QByteArray(static_cast<qsizetype>(Case.Bytes - 7), 'a');
        block += "'\n";
        return file.write(block) == block.size();
    }
    QByteArray line = "x = 1234567  # 0123";
    line += QByteArray(static_cast<qsizetype>(Case.LineBytes - 20), 'a');
    line += '\n';
    while (block.size() < 1024 * 1024)
        block += line;
    qint64 left = Case.Bytes;
    while (left > 0) {
        const qint64 n = std::min<qint64>(left, block.size());
        if (file.write(block.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

int RunCase(const TCase &Case)
{
    QTemporaryDir dir;
    SetAppFolder(dir.path() + QLatin1Char('/'));
    OpenLogFiles();
    TBrixConfig settings;
    settings.SetPath(dir.path() + QStringLiteral("/bench.ini"));
    const QString script = dir.path() + QStringLiteral("/script.py");
    if (!WriteScript(script, Case)) {
        std::fprintf(stderr, "cannot write the script\n");
        return 1;
    }
    settings.WriteString(QStringLiteral("Plugins"), QStringLiteral("LastScript"), script);

    TPythonOutputRelay relay;
    QTabWidget pages;
    auto *page = new QWidget;
    auto *form = new TScriptEditForm(
        relay, settings, [] { return nullptr; }, page);
    (new QVBoxLayout(page))->addWidget(form);
    pages.addTab(new QWidget, QStringLiteral("Base"));
    pages.addTab(page, QStringLiteral("Scripting"));
    pages.resize(1000, 600);
    pages.show();
    QCoreApplication::processEvents();

    const long peakBefore = Bench::StatusKiB("VmHWM");
    QElapsedTimer timer;
    timer.start();
    pages.setCurrentIndex(1);
    form->grab(); // paints the page with the editor
    QCoreApplication::processEvents();
    const qint64 showMs = timer.elapsed();

    timer.restart();
    QsciScintilla *editor = form->Editor();
    const int last = editor->lines() - 1;
    editor->setCursorPosition(last, editor->text(last).length());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendEvent(editor, &press);
    form->grab();
    QCoreApplication::processEvents();
    const qint64 keyMs = timer.elapsed();
    const long peakAfter = Bench::StatusKiB("VmHWM");

    std::printf("(%c) %-24s show+paint %7lld ms, key+paint %6lld ms, peak memory +%6ld MB, loaded %s\n",
                Case.Letter, Case.Name, static_cast<long long>(showMs), static_cast<long long>(keyMs),
                (peakAfter - peakBefore) / 1024, editor->length() > 1 ? "yes" : "no");
    std::fflush(stdout);
    CloseLogFiles();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return Bench::RunCasesApart(argc, argv, Cases, RunCase);
}
