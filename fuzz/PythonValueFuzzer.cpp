// What scripts assign to Report.Value and Datas.Value, converted by the program into the telemetry
// report and the raw packet, driven through the real interpreter. The input is read by a small
// Python builder (below) into a few assignments of dicts of values of every kind: integers of any
// size, floats of any bits, numeric and other text, booleans, None, containers, complex, bytes,
// Fraction, Decimal, objects with __index__ or __float__ (some of which raise), subclasses of int,
// float and str, objects whose str() raises, keys whose comparison raises. Python computes what
// each assignment must give from the rules the README states, independently of the program:
// - a dict whose every report field is a number is accepted, and the report's 52 bytes are those
//   fields (byte fields rounded halves to even, low 8 bits; float fields as IEEE single, rounded to
//   nearest; a missing key 0);
// - a value that cannot be read or converted to a number (a container, complex, bytes, an object
//   without a number of its own or whose conversion raises, an integer too large for a float, a
//   key whose lookup raises) counts 0 as a missing key does;
// - a dict with None, text that is no number, or a byte field that is not finite raises
//   ValueError (no other exception) and leaves the report's bytes as they were;
// - assigning something else than a dict applies the previous dict again;
// - the raw packet is the UTF-8 bytes of str() of the dict's "PACKET" (empty without it).
// Text that is no plain decimal number is only checked for an answer either way (its parsing
// follows the program's own number rules).

#include "FuzzSupport.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/WireCodec.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PluginManager.h"
#include "telemetry/PythonOutput.h"
#include "telemetry/TelemetryReport.h"

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Objects of the runtime live in its own memory pools, which the leak checker does not scan: what
// they point to would be reported as leaked.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libpython3\n";
}

namespace {

// Python source run once in the engine's main module, defining run(data), which the entry point
// calls for each input. The reader pads past the end with zero bytes, so every input length gives
// a full run. The outcome is one line: 'report <hex>|packet <hex>'; 'unknown|packet <hex>' once an
// accepted assignment was decided by text parsed by the program's own rules; or 'error ...'.
// Worked cases: Gear 2.5 gives round(2.5) = 2; 255.5 gives 256 & 0xFF = 0; the integer 16777217
// for RPM has 25 bits, so one bit is dropped, rest 1 equals half and kept is even, giving
// 16777216.0.
constexpr const char *Builder = R"PY(
import decimal
import fractions
import math
import re
import struct

KEYS = ['ReportID', 'GameID', 'FinalFFB', 'Fuel', 'MaxFuel', 'Gear', 'Clutch', 'RPM', 'MaxRPM',
        'SpeedKmh', 'TC', 'abs', 'BrakeBias', 'PitLimiterOn', 'IsInPitLane']
BYTES = {'ReportID', 'GameID', 'Gear', 'PitLimiterOn', 'IsInPitLane'}
FLT_MAX = 3.4028234663852886e38
EDGES = [0.5, 1.5, 2.5, -0.5, -1.5, 255.5, 256.0, -256.5, 1e300, -1e300, FLT_MAX,
         FLT_MAX * (1 + 2 ** -26), -FLT_MAX * (1 + 2 ** -26), FLT_MAX * (1 + 2 ** -24),
         math.inf, -math.inf, math.nan, 5e-324, 1e-46, 2.0 ** 63, -2.0 ** 63, 2.0 ** 64, 16777217.0,
         0.1, -0.0]
PLAIN_INT = re.compile(r'[ \t]*[+-]?[0-9]+[ \t]*\Z')
PLAIN_REAL = re.compile(r'[ \t]*[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?[ \t]*\Z')


class Refused(Exception):
    pass


class Unknown(Exception):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Real:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class BrokenReal:
    def __float__(self):
        raise ArithmeticError('no real value')


class BrokenIndex:
    def __index__(self):
        raise OverflowError('no index')


class Text(str):
    def __str__(self):
        return 'not this'


class Int(int):
    def __index__(self):
        return 7


class Float(float):
    def __float__(self):
        return 7.0


class BrokenText:
    def __str__(self):
        raise RuntimeError('no text')


class CollidingKey:
    """Hashes like a report key and cannot be compared: looking that key up raises."""

    def __init__(self, name):
        self.name = name

    def __hash__(self):
        return hash(self.name)

    def __eq__(self, other):
        raise LookupError('cannot compare')


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def byte(self):
        if self.at >= len(self.data):
            return 0
        self.at += 1
        return self.data[self.at - 1]

    def take(self, count):
        piece = self.data[self.at:self.at + count]
        self.at += count
        return piece + bytes(count - len(piece))


def text_of(reader):
    return reader.take(reader.byte() % 12).decode('utf-8', 'surrogateescape')


def numeric_text(reader):
    kind = reader.byte()
    sign = ['', '-', '+'][kind % 3]
    digits = str(int.from_bytes(reader.take(1 + kind % 9), 'little'))
    if kind & 0x10:
        digits += '.' + str(reader.byte())
    if kind & 0x20:
        digits += 'e' + str(reader.byte() % 80 - 40)
    pad = ' ' * (kind >> 6)
    return pad + sign + digits + pad


def value(reader, depth=0):
    op = reader.byte() % 21
    if op == 0:
        return int.from_bytes(reader.take(8), 'little', signed=True)
    if op == 1:
        return int.from_bytes(reader.take(reader.byte() % 48), 'little', signed=True)
    if op == 2:
        return struct.unpack('<d', reader.take(8))[0]
    if op == 3:
        return EDGES[reader.byte() % len(EDGES)]
    if op == 4:
        return bool(reader.byte() & 1)
    if op == 5:
        return None
    if op == 6:
        return text_of(reader)
    if op == 7:
        return numeric_text(reader)
    if op == 8:
        return [value(reader, depth + 1) for _ in range(reader.byte() % 3)] if depth < 2 else []
    if op == 9:
        return {'RPM': value(reader, depth + 1)} if depth < 2 else {}
    if op == 10:
        return complex(reader.byte(), reader.byte() % 2)
    if op == 11:
        return reader.take(reader.byte() % 4)
    if op == 12:
        return fractions.Fraction(int.from_bytes(reader.take(4), 'little', signed=True), 1 + reader.byte())
    if op == 13:
        return decimal.Decimal(['1.5', '-2.5', 'NaN', 'sNaN', 'Infinity', '1e400', '255.5', '3'][reader.byte() % 8])
    if op == 14:
        return Index(int.from_bytes(reader.take(reader.byte() % 12), 'little', signed=True))
    if op == 15:
        return Real(EDGES[reader.byte() % len(EDGES)])
    if op == 16:
        return [BrokenReal(), BrokenIndex(), Index('3'), Real('3'), Real(Float(2.5))][reader.byte() % 5]
    if op == 17:
        kind = reader.byte() % 3
        if kind == 0:
            return Int(int.from_bytes(reader.take(2), 'little', signed=True))
        if kind == 1:
            return Float(EDGES[reader.byte() % len(EDGES)])
        return Text(numeric_text(reader))
    if op == 18:
        return object()
    if op == 19:
        return BrokenText()
    return ' \ufeff' + text_of(reader) if reader.byte() & 1 else '\ufeff' + text_of(reader)


ZERO = ('int', 0)


def number(item):
    """('int', n) or ('float', x) as the README takes item (ZERO for what cannot be read or
    converted), or Refused, or Unknown (text whose parsing follows the program's own rules)."""
    if item is None:
        raise Refused()
    if isinstance(item, bool):
        return ('int', int(item))
    if isinstance(item, int):
        whole = int.__int__(item)
        if -2 ** 63 <= whole < 2 ** 63:
            return ('int', whole)
        try:
            return ('float', float(whole))
        except OverflowError:
            return ZERO
    if isinstance(item, float):
        return ('float', float.__float__(item))
    if isinstance(item, str):
        text = str.__str__(item)
        if PLAIN_INT.match(text):
            whole = int(text)
            if -2 ** 63 <= whole < 2 ** 63:
                return ('int', whole)
        if PLAIN_REAL.match(text):
            return ('float', float(text))
        raise Unknown()
    kind = type(item)
    if hasattr(kind, '__index__'):
        try:
            whole = kind.__index__(item)
        except Exception:
            return ZERO
        if not isinstance(whole, int):
            return ZERO
        return number(int.__int__(whole))
    if hasattr(kind, '__float__'):
        try:
            real = float(item)
        except Exception:
            return ZERO
        return number(real)
    return ZERO


def single_of_int(whole):
    """The IEEE single nearest to an integer, halves to even, as 4 bytes."""
    magnitude = abs(whole)
    shift = max(0, magnitude.bit_length() - 24)
    if shift:
        kept, rest = divmod(magnitude, 1 << shift)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and kept & 1):
            kept += 1
        magnitude = kept << shift
    return struct.pack('<f', -float(magnitude) if whole < 0 else float(magnitude))


def single_of_real(real):
    try:
        return struct.pack('<f', real)
    except OverflowError:
        return struct.pack('<f', math.copysign(math.inf, real))


def field(name, item):
    kind, amount = number(item)
    if name in BYTES:
        if kind == 'int':
            return amount & 0xFF
        if not math.isfinite(amount):
            raise Refused()
        return round(amount) & 0xFF
    return single_of_int(amount) if kind == 'int' else single_of_real(amount)


OFFSETS = {'ReportID': 0, 'GameID': 1, 'FinalFFB': 4, 'Fuel': 8, 'MaxFuel': 12, 'Gear': 16, 'Clutch': 20,
           'RPM': 24, 'MaxRPM': 28, 'SpeedKmh': 32, 'TC': 36, 'abs': 40, 'BrakeBias': 44, 'PitLimiterOn': 48,
           'IsInPitLane': 49}


def expected_report(props):
    """The report's 52 bytes for props (the gaps 0), or Refused, or Unknown."""
    report = bytearray(52)
    for name in KEYS:
        try:
            item = props[name]
        except Exception:
            # Missing, or a lookup that raised: 0.
            continue
        got = field(name, item)
        at = OFFSETS[name]
        if name in BYTES:
            report[at] = got
        else:
            report[at:at + 4] = got
    return bytes(report)


def expected_packet(props):
    try:
        item = props['PACKET']
    except Exception:
        return b''
    try:
        text = str.__str__(item) if isinstance(item, str) else str(item)
    except Exception:
        return b''
    if not isinstance(text, str):
        return b''
    return str.__str__(text).encode('utf-8', 'replace')


def run(data):
    """Runs the input's assignments; returns what they must leave, in one line: 'report <hex>'
    (or 'unknown' when text of the program's own number rules decided it), then '|packet <hex>';
    or 'error <text>' when an assignment raised something else than ValueError, or answered
    against the rules."""
    reader = Reader(data)
    Report.Value = {}
    Datas.Value = {}
    report_dict, datas_dict = {}, {}
    current, packet = bytes(52), b''
    for _ in range(1 + reader.byte() % 3):
        action = reader.byte()
        props = {}
        for _ in range(reader.byte() % 8):
            pick = reader.byte()
            if pick < 200:
                key = KEYS[pick % len(KEYS)]
            elif pick < 230:
                key = ['rpm', 'PACKET', '', 'Speed'][pick % 4]
            else:
                key = CollidingKey(KEYS[pick % len(KEYS)])
            try:
                props[key] = value(reader)
            except Exception:
                pass
        if action & 0x01:
            target = value(reader) if action & 0x02 else props
            # A dict becomes the Report dict, accepted or not; anything else applies it again.
            if isinstance(target, dict):
                report_dict = target
            try:
                expected = expected_report(report_dict)
            except Refused:
                expected = 'refused'
            except Unknown:
                expected = None
            try:
                Report.Value = target
                accepted = True
            except ValueError:
                accepted = False
            except BaseException as error:
                return 'error %s raised %r' % (type(error).__name__, error)
            if expected == 'refused' and accepted:
                return 'error a value that is no number was accepted'
            if isinstance(expected, bytes) and not accepted:
                return 'error a report of numbers was refused'
            # A refused assignment leaves the report as it was.
            if accepted:
                current = expected
        if action & 0x04:
            target = value(reader) if action & 0x08 else props
            if isinstance(target, dict):
                datas_dict = target
            try:
                Datas.Value = target
            except BaseException as error:
                return 'error %s raised %r by Datas' % (type(error).__name__, error)
            packet = expected_packet(datas_dict)
    return '%s|packet %s' % ('report ' + current.hex() if current is not None else 'unknown', packet.hex())
)PY";

// A host whose callbacks do nothing, so scripts run with no window: the telemetry switch always
// reads off and ScriptMainForm is null.
class TQuietHost : public IPluginHost
{
public:
    void StartTelemetry() override {}
    void StopTelemetry() override {}
    void SetTelemetryGameID(int) override {}
    bool TelemetrySwitchOn() const override { return false; }
    void ClearTelemetrySwitch() override {}
    void ShowMemTracker() override {}
    QObject *ScriptMainForm() override { return nullptr; }
};

// Everything the engine needs, built once for the process. Manager is declared last because it is
// given Settings, Host and Output; members are destroyed in reverse order, so it would go before
// them.
struct TRig
{
    // Held by pointer so that its path can be chosen after the core application exists.
    std::unique_ptr<QTemporaryDir> Folder;
    TBrixConfig Settings;
    TQuietHost Host;
    TPythonOutput Output;
    // Created last in Rig, once the folder, the settings path and the output sink are in place.
    std::unique_ptr<TPluginManager> Manager;
};

// Built on the first call through a function-local static and never deleted, so the interpreter
// and the functions Builder defines stay alive for every later input. The order matters: the core
// application first, then the folder and the paths pointing into it, then the manager, then
// Builder, whose run() every input calls.
TRig &Rig()
{
    static TRig *rig = [] {
        EnsureCoreApplication();
        auto *r = new TRig;
        // Shared memory is used when present, so the temporary files stay in memory; otherwise the
        // system's temporary folder is used.
        const QString shm = QStringLiteral("/dev/shm");
        r->Folder = std::make_unique<QTemporaryDir>((QDir(shm).exists() ? shm : QDir::tempPath()) +
                                                    QStringLiteral("/xqz-fuzz-value-XXXXXX"));
        // The application folder gets a trailing slash and points into the temporary folder, so
        // paths built from it land there rather than in a real installation.
        SetAppFolder(r->Folder->path() + QLatin1Char('/'));
        r->Settings.SetPath(r->Folder->filePath(QStringLiteral("settings.ini")));
        // Whatever scripts print is dropped, so only failure reports reach stderr.
        r->Output.SetSink([](const std::string &) {});
        r->Manager = std::make_unique<TPluginManager>(nullptr, r->Settings, r->Host, true, &r->Output);
        // Any failure here aborts, since no input can be checked without a valid folder, a working
        // engine and Builder's run() defined.
        if (!r->Folder->isValid() || !r->Manager->Initialized() || !r->Manager->RunScript(Builder).Ok) {
            std::fprintf(stderr, "cannot set up the plugin engine\n");
            std::abort();
        }
        return r;
    }();
    return *rig;
}

// The report as EncodeWire lays it out; its bytes are compared with the bytes Python computed from
// the dict.
std::vector<std::uint8_t> Wire(const TmHidReport &Report)
{
    return EncodeWire(Report);
}

} // namespace

// Each input runs through run() in the interpreter; then the report and raw packet left by the
// program are compared with what Python says they must be.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    TRig &rig = Rig();
    // The bytes go to Python as hex text and bytes.fromhex restores them, so they cross as a str
    // without any text decoding changing them.
    const QByteArray input(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    // The main module's globals, where Builder defined run() and where fuzz_outcome is stored.
    const TPyObject globals = rig.Manager->Engine()->MainModule().Attr("__dict__");
    globals.SetDictItem("fuzz_input", PyObjectFromVariant(TPyVariant{input.toHex().toStdString()}));
    // If an exception escapes run(), Ok is false; its text is printed before the check below
    // fails.
    const TPyResult run =
        rig.Manager->RunScript(QStringLiteral("fuzz_outcome = run(bytes.fromhex(fuzz_input))"));
    if (!run.Ok)
        std::fprintf(stderr, "%s\n", run.Error.c_str());
    XQZ_FUZZ_CHECK(run.Ok, "the builder failed");
    // When fuzz_outcome cannot be read as text, the fallback starts with "error", so the next
    // check fails.
    const std::string outcome = globals.DictItem("fuzz_outcome").ToText().value_or("error no outcome");
    // rfind at position 0 tests for a prefix; error outcomes are printed so the failing rule is
    // visible.
    if (outcome.rfind("error", 0) == 0)
        std::fprintf(stderr, "%s\n", outcome.c_str());
    XQZ_FUZZ_CHECK(outcome.rfind("error", 0) != 0, "an assignment answered against the rules");

    // The outcome must have a packet part; its hex starts 8 characters after the bar, the length
    // of "|packet ".
    const std::size_t bar = outcome.find("|packet ");
    XQZ_FUZZ_CHECK(bar != std::string::npos, "an outcome without its packet");
    const std::string report = outcome.substr(0, bar);
    const QByteArray packet = QByteArray::fromHex(QByteArray::fromStdString(outcome.substr(bar + 8)));
    // Only a "report " outcome carries bytes to compare; after "unknown" the report check is
    // skipped but the packet is still checked. substr(7) drops the "report " prefix.
    if (report.rfind("report ", 0) == 0) {
        const QByteArray expected = QByteArray::fromHex(QByteArray::fromStdString(report.substr(7)));
        // TmReport holds what the program built from Report.Value; a refused assignment must have
        // left it as before, just as run() keeps current.
        const std::vector<std::uint8_t> wire = Wire(TmReport);
        // The size is checked first, so std::equal never reads past the end of expected.
        const bool same = expected.size() == static_cast<qsizetype>(wire.size()) &&
                          std::equal(wire.begin(), wire.end(),
                                     reinterpret_cast<const std::uint8_t *>(expected.constData()));
        // Both sides are printed in hex before the check, so a failing input shows the difference.
        if (!same)
            std::fprintf(
                stderr, "report %s, expected %s\n",
                QByteArray(reinterpret_cast<const char *>(wire.data()), static_cast<qsizetype>(wire.size()))
                    .toHex()
                    .constData(),
                expected.toHex().constData());
        XQZ_FUZZ_CHECK(same, "the report is not what the dict's numbers give");
    }
    // The raw packet must be the UTF-8 text of str() of the dict's "PACKET", and empty when there
    // is none; run() computes this from the last dict given to Datas.Value.
    const bool packetSame = TmRawPacket.size() == static_cast<std::size_t>(packet.size()) &&
                            std::equal(TmRawPacket.begin(), TmRawPacket.end(),
                                       reinterpret_cast<const std::uint8_t *>(packet.constData()));
    if (!packetSame)
        std::fprintf(stderr, "packet %s, expected %s\n",
                     QByteArray(reinterpret_cast<const char *>(TmRawPacket.data()),
                                static_cast<qsizetype>(TmRawPacket.size()))
                         .toHex()
                         .constData(),
                     packet.toHex().constData());
    // Checked for every outcome that got this far, the "unknown" ones included.
    XQZ_FUZZ_CHECK(packetSame, "the raw packet is not the text of PACKET");
    return 0;
}
