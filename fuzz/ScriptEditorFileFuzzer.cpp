// Files the script editor opens: any bytes, and things that are no regular file. The input's first
// byte picks what is opened and how the rest is stretched, the rest is the file:
//   0xFF        a FIFO without a writer (the open must not wait for one);
//   0xFE        the rest, then padding up to one byte past the editor's size limit;
//   otherwise   the rest with every "~" replaced by (first byte x 64) "x" characters, so that lines
//               reach the editor's line limit (8192) and pass it.
// Properties: the editor opens the file exactly when it is a regular file within both limits and
// without a NUL byte (the editor would cut its text there), and
// then holds the file's text (as UTF-8 reads it), names the file and remembers it; otherwise nothing
// changes. Opening never hangs (the fuzzer's time limit catches that).

#include "FuzzSupport.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "telemetry/PythonOutputRelay.h"
#include "telemetry/ScriptEditForm.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

// The font configuration library keeps caches for the life of the process, which the leak checker
// takes for leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace {

struct TRig
{
    std::unique_ptr<QTemporaryDir> Folder;
    std::unique_ptr<TBrixConfig> Settings;
    std::unique_ptr<TPythonOutputRelay> Relay;
    std::unique_ptr<TScriptEditForm> Form;
    QString Kept;
};

TRig &Rig()
{
    static TRig *rig = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "xqz-fuzz";
        static char *argv[] = {name, nullptr};
        // Kept for the life of the process like the rig, so that what Qt caches stays reachable.
        static QApplication *app = new QApplication(argc, argv);
        (void)app;
        DropEarlyLogLines();
        auto *r = new TRig;
        const QString shm = QStringLiteral("/dev/shm");
        r->Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                    QStringLiteral("/xqz-fuzz-editor-XXXXXX"));
        if (!r->Folder->isValid())
            std::abort();
        SetAppFolder(r->Folder->path() + QLatin1Char('/'));
        r->Settings = std::make_unique<TBrixConfig>();
        r->Settings->SetPath(r->Folder->filePath(QStringLiteral("fuzz.ini")));
        r->Relay = std::make_unique<TPythonOutputRelay>();
        r->Form = std::make_unique<TScriptEditForm>(*r->Relay, *r->Settings, [] { return nullptr; });
        // A file the editor holds before every input: a refused input must leave it there.
        r->Kept = r->Folder->filePath(QStringLiteral("kept.py"));
        QFile kept(r->Kept);
        if (!kept.open(QIODevice::WriteOnly) || kept.write("kept = 1\n") != 9)
            std::abort();
        kept.close();
        return r;
    }();
    return *rig;
}

QString LastScript(TRig &Rig)
{
    return Rig.Settings->ReadString(QStringLiteral("Plugins"), QStringLiteral("LastScript"), QString());
}

// Whether Text has a line longer than Max UTF-16 units; lines end at "\r\n", "\n" or "\r".
bool HasLongLine(QString Text, qsizetype Max)
{
    Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (QStringView line : QStringView(Text).split(QLatin1Char('\n')))
        if (line.size() > Max)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    if (Size == 0)
        return 0;
    TRig &rig = Rig();
    XQZ_FUZZ_CHECK(rig.Form->LoadScript(rig.Kept), "the kept file does not open");
    const QString file = rig.Folder->filePath(QStringLiteral("input.xqe"));
    ::unlink(QFile::encodeName(file).constData());

    const std::uint8_t mode = Data[0];
    QByteArray bytes(reinterpret_cast<const char *>(Data + 1), static_cast<qsizetype>(Size - 1));
    bool regular = true;
    if (mode == 0xFF) {
        regular = false;
        if (::mkfifo(QFile::encodeName(file).constData(), 0600) != 0)
            std::abort();
    } else {
        if (mode == 0xFE)
            bytes += QByteArray(TScriptEditForm::MaxFileSize + 1 - bytes.size(), '#');
        else
            bytes.replace('~', QByteArray(mode * 64, 'x'));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            std::abort();
    }

    const bool loaded = rig.Form->LoadScript(file);
    const QString text = QString::fromUtf8(bytes);
    const bool fits = regular && bytes.size() <= TScriptEditForm::MaxFileSize && !bytes.contains('\0') &&
                      !HasLongLine(text, TScriptEditForm::MaxLineLength);
    XQZ_FUZZ_CHECK(loaded == fits, "the editor's choice to open a file does not follow its limits");
    QsciScintilla *editor = rig.Form->Editor();
    if (loaded) {
        XQZ_FUZZ_CHECK(editor->length() == text.toUtf8().size(), "the editor holds other text than the file");
        XQZ_FUZZ_CHECK(rig.Form->FileName() == file && LastScript(rig) == file,
                       "the opened file is not named");
        XQZ_FUZZ_CHECK(editor->wrapMode() == (text.size() <= TScriptEditForm::WrapLimit
                                                  ? QsciScintilla::WrapWord
                                                  : QsciScintilla::WrapNone),
                       "word wrap is on for a text too large to wrap at once");
    } else {
        XQZ_FUZZ_CHECK(editor->text() == QStringLiteral("kept = 1\n"),
                       "a refused file changed the editor's text");
        XQZ_FUZZ_CHECK(rig.Form->FileName() == rig.Kept && LastScript(rig) == rig.Kept,
                       "a refused file changed the file the editor works on");
    }
    ::unlink(QFile::encodeName(file).constData());
    return 0;
}
