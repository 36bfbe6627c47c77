// Plugin script files as the user drops them into the plugins folder: any bytes. The input is the
// file. The program reads it (ReadScriptFile) and compiles the text the way it compiles every
// script. Against what Python itself makes of the same bytes:
// - whatever the program compiles is exactly what compile() makes of the file's bytes (it follows
//   the byte-order mark and the coding declaration): same code object, never something else than
//   the file says;
// - a file the program refuses is one Python refuses too, either compile() or Python's own source
//   reader (tokenize's encoding detection and the decoding, the stricter of the two: it refuses
//   bytes the encoding lacks even in a comment, which compile() lets pass).
// Only compiled, never run: the input is arbitrary code.

#include "FuzzSupport.h"

#include "telemetry/PythonEngine.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/ScriptFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// Objects of the runtime live in its own memory pools, which the leak checker does not scan: what
// they point to would be reported as leaked.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpython3\n";
}

namespace {

// What Python makes of the file, against the code object the program compiled (None when the
// program refused the file). True when they agree.
constexpr const char *Oracle = R"PY(
import io
import marshal
import tokenize

def agrees(path, ours):
    with open(path, 'rb') as file:
        data = file.read()
    try:
        expected = compile(data, '<plugin>', 'exec', dont_inherit=True)
    except (SyntaxError, ValueError):
        expected = None
    if ours is not None:
        # Version 2 writes no back-references, which depend on reference counts.
        return expected is not None and marshal.dumps(expected, 2) == marshal.dumps(ours, 2)
    if expected is None:
        return True
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        text = data.decode(encoding)
        text.encode('utf-8')
    except (SyntaxError, UnicodeError, LookupError):
        return True
    # Python reads the file and compiles it, the program refused it.
    return False
)PY";

struct TRig
{
    std::unique_ptr<QTemporaryDir> Folder;
    TPythonOutput Output;
    std::unique_ptr<TPythonEngine> Engine;
    QString File;
    std::string Path;
};

TRig &Rig()
{
    static TRig *rig = [] {
        EnsureCoreApplication();
        auto *r = new TRig;
        const QString shm = QStringLiteral("/dev/shm");
        r->Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                    QStringLiteral("/xqz-fuzz-script-XXXXXX"));
        r->File = r->Folder->filePath(QStringLiteral("plugin.xqp"));
        r->Path = r->File.toStdString();
        r->Output.SetSink([](const std::string &) {});
        r->Engine =
            std::make_unique<TPythonEngine>(TPythonEngineOptions{"python38.dll", "3.8", "", &r->Output});
        if (!r->Folder->isValid() || !r->Engine->Initialize() || !r->Engine->ExecString(Oracle).Ok) {
            std::fprintf(stderr, "cannot set up the Python engine: %s\n", r->Engine->LastError().c_str());
            std::abort();
        }
        return r;
    }();
    return *rig;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TRig &rig = Rig();
    {
        QFile file(rig.File);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(reinterpret_cast<const char *>(Data), static_cast<qint64>(Size)) !=
                static_cast<qint64>(Size))
            std::abort();
    }

    QString error;
    const std::optional<QString> text = ReadScriptFile(rig.File, *rig.Engine, error);
    std::optional<TPyCode> code;
    if (text)
        code = rig.Engine->Compile(text->toLocal8Bit().toStdString(), "<plugin>");

    const TPyObject globals = rig.Engine->MainModule().Attr("__dict__");
    globals.SetDictItem("path", PyObjectFromVariant(TPyVariant{rig.Path}));
    globals.SetDictItem("ours", code ? code->Object() : PyObjectFromVariant(TPyVariant{}));
    const TPyResult checked = rig.Engine->ExecString("result = agrees(path, ours)\ndel ours");
    XQZ_FUZZ_CHECK(checked.Ok, "the oracle failed");
    const std::optional<TPyVariant> result = globals.DictItem("result").ToVariant();
    XQZ_FUZZ_CHECK(result && std::holds_alternative<bool>(*result), "the oracle gave no answer");
    if (!std::get<bool>(*result))
        std::fprintf(stderr, "reader: %s\n", text ? "read" : qPrintable(error));
    XQZ_FUZZ_CHECK(std::get<bool>(*result), "the program makes something else of the file than Python does");
    return 0;
}
