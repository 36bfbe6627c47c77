#include "telemetry/PluginManager.h"

#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "telemetry/PluginHost.h"
#include "telemetry/PyObjectWrapper.h"
#include "telemetry/PythonModule.h"
#include "telemetry/PythonVariable.h"
#include "telemetry/ScriptFile.h"
#include "telemetry/TelemetryReport.h"
#include "telemetry/UdpPattern.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPointer>
#include <QSignalBlocker>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

const QString SettingsTelemetry = QStringLiteral("Telemetry");
const QString SettingsLastPlayedGameID = QStringLiteral("LastPlayedGameID");

// FileName with its extension replaced (or added when it has none).
QString ChangeFileExt(const QString &FileName, const QString &Extension)
{
    const qsizetype slash = FileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = FileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return FileName + Extension;
    return FileName.left(dot) + Extension;
}

// The main script beside a meta script: the same name with ".xqe". Plugins often come from systems
// whose file names ignore case (the scan finds "ABC.XQP" too), so a name that differs only in case
// is taken when the exact one is missing. Empty when there is none.
QString FindMainScript(const QString &MetaFile)
{
    const QString exact = ChangeFileExt(MetaFile, QStringLiteral(".xqe"));
    const QFileInfo info(exact);
    if (info.isFile())
        return exact;
    const QDir folder = info.dir();
    const QStringList names = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : names)
        if (name.compare(info.fileName(), Qt::CaseInsensitive) == 0)
            return folder.filePath(name);
    return {};
}

QString ErrorMessage(const TPyResult &Result)
{
    return ScriptErrorMessage(Result);
}

// --- Report values ---------------------------------------------------------------------------------

// What a report value stands for as a number.
struct TReportNumber
{
    bool IsInteger = false;
    std::int64_t Integer = 0;
    double Float = 0;
};

std::string Quoted(const std::string &Text)
{
    return "'" + Text + "'";
}

// Python's True and False count 1 and 0 as they do in Python; text that reads as a number counts as
// that number. None and any other text are no number.
std::optional<TReportNumber> NumberOf(const TPyVariant &Value, std::string &Why)
{
    if (const auto *integer = std::get_if<std::int64_t>(&Value))
        return TReportNumber{true, *integer, static_cast<double>(*integer)};
    if (const auto *real = std::get_if<double>(&Value))
        return TReportNumber{false, 0, *real};
    if (const auto *flag = std::get_if<bool>(&Value))
        return TReportNumber{true, *flag ? 1 : 0, *flag ? 1.0 : 0.0};
    if (const auto *text = std::get_if<std::string>(&Value)) {
        const QString trimmed = QString::fromStdString(*text).trimmed();
        bool ok = false;
        const qlonglong integer = trimmed.toLongLong(&ok);
        if (ok)
            return TReportNumber{true, integer, static_cast<double>(integer)};
        const double real = QLocale::c().toDouble(trimmed, &ok);
        if (ok)
            return TReportNumber{false, 0, real};
        Why = Quoted(*text) + " is not a number";
        return std::nullopt;
    }
    Why = "None is not a number";
    return std::nullopt;
}

// A byte field: the value as an integer (a float rounded to the nearest, halves to even), its low
// 8 bits.
std::optional<std::uint8_t> ByteOf(const TReportNumber &Number, std::string &Why)
{
    if (Number.IsInteger)
        return static_cast<std::uint8_t>(static_cast<std::uint64_t>(Number.Integer));
    if (!std::isfinite(Number.Float)) {
        Why = "a byte field takes a finite number";
        return std::nullopt;
    }
    // Exact for every finite double: a rounded double is a whole number, and fmod of whole numbers
    // is exact; no cast of an out-of-range float to an integer.
    double low = std::fmod(std::nearbyint(Number.Float), 256.0);
    if (low < 0)
        low += 256.0;
    return static_cast<std::uint8_t>(low);
}

// A 32-bit float field. A finite value beyond the float range becomes the infinity of its sign, as
// IEEE rounding gives it, without relying on an out-of-range conversion.
float FloatOf(const TReportNumber &Number)
{
    if (Number.IsInteger)
        return static_cast<float>(Number.Integer);
    // Rounded to nearest, halves to even, as IEEE rounding gives it, without a conversion of an
    // out-of-range value (undefined): up to half a unit past the largest float it is that float;
    // from there (the half itself rounds to the even neighbour, which is 2^128) it is infinite.
    constexpr double overflow = 0x1.ffffffp+127; // FLT_MAX + 2^103, half a unit above it
    if (std::isfinite(Number.Float) && std::fabs(Number.Float) > static_cast<double>(FLT_MAX)) {
        const float largest =
            std::fabs(Number.Float) >= overflow ? std::numeric_limits<float>::infinity() : FLT_MAX;
        return Number.Float > 0 ? largest : -largest;
    }
    return static_cast<float>(Number.Float);
}

// The report's field names, in the record's order: the keys of the Report dict.
std::vector<std::string> ReportKeyNames()
{
    std::vector<std::string> names;
    boost::mp11::mp_for_each<RecordMembers<TmHidReport>>(
        [&](auto Member) { names.emplace_back(Member.name); });
    return names;
}

// The report that Props gives, field by field in the record's order, its names being the keys. A
// missing key counts as 0, and so does an item whose reading or conversion to a number fails (a
// list, a dict, bytes, complex, an int too large for a float, a lookup or a conversion that
// raises): that error is swallowed, as plugins written for this contract expect. An item of a
// readable kind that is no number (None, other text, see NumberOf; a byte field that is not finite)
// fails the whole report. All fifteen items are read at once: this runs on every tick.
bool BuildReport(const TPyObject &Props, const TPyDictKeys &Keys, TmHidReport &Report, std::string &Error)
{
    std::vector<TPyNumberItem> items;
    Props.DictNumbers(Keys, items);
    bool ok = true;
    std::size_t index = 0;
    boost::mp11::mp_for_each<RecordMembers<TmHidReport>>([&](auto Member) {
        const std::size_t at = index++;
        if (!ok)
            return;
        using TField = std::remove_reference_t<decltype(Report.*Member.pointer)>;
        std::string why;
        std::optional<TReportNumber> number;
        if (at >= items.size() || !items[at].Present || !items[at].Value)
            number = TReportNumber{true, 0, 0.0};
        else
            number = NumberOf(*items[at].Value, why);
        if (number) {
            if constexpr (std::is_same_v<TField, std::uint8_t>) {
                if (const std::optional<std::uint8_t> byte = ByteOf(*number, why)) {
                    Report.*Member.pointer = *byte;
                    return;
                }
            } else {
                static_assert(std::is_same_v<TField, float>);
                Report.*Member.pointer = FloatOf(*number);
                return;
            }
        }
        ok = false;
        Error = std::string("Report value \"") + Member.name + "\": " + why;
    });
    return ok;
}

// --- plugins.MainForm ------------------------------------------------------------------------------

bool IsScriptType(int TypeId)
{
    switch (TypeId) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
        return true;
    default:
        return false;
    }
}

TPyVariant ScriptValue(const QVariant &Value)
{
    switch (Value.metaType().id()) {
    case QMetaType::Bool:
        return Value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return static_cast<std::int64_t>(Value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return Value.toDouble();
    case QMetaType::QString:
        return Value.toString().toStdString();
    default:
        return {};
    }
}

// The script's value for a property of type TypeId; nullopt when it does not fit.
std::optional<QVariant> PropertyValue(int TypeId, const TPyVariant &Value)
{
    const auto *integer = std::get_if<std::int64_t>(&Value);
    const auto *flag = std::get_if<bool>(&Value);
    std::optional<std::int64_t> whole;
    if (integer != nullptr)
        whole = *integer;
    else if (flag != nullptr)
        whole = *flag ? 1 : 0;
    switch (TypeId) {
    case QMetaType::Bool:
        if (flag != nullptr)
            return QVariant(*flag);
        if (integer != nullptr)
            return QVariant(*integer != 0);
        return std::nullopt;
    case QMetaType::Int:
        if (whole && *whole >= INT_MIN && *whole <= INT_MAX)
            return QVariant(static_cast<int>(*whole));
        return std::nullopt;
    case QMetaType::UInt:
        if (whole && *whole >= 0 && *whole <= UINT_MAX)
            return QVariant(static_cast<uint>(*whole));
        return std::nullopt;
    case QMetaType::LongLong:
        if (whole)
            return QVariant(static_cast<qlonglong>(*whole));
        return std::nullopt;
    case QMetaType::Double:
    case QMetaType::Float:
        if (whole)
            return QVariant(static_cast<double>(*whole));
        if (const auto *real = std::get_if<double>(&Value))
            return QVariant(*real);
        return std::nullopt;
    case QMetaType::QString:
        if (const auto *text = std::get_if<std::string>(&Value))
            return QVariant(QString::fromStdString(*text));
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

TPyVariant GetDictValue(const TPyObject &Dict, std::string_view Key)
{
    const TPyVariant zero = std::int64_t{0};
    if (!Dict.IsDict())
        return zero;
    const TPyObject item = Dict.DictItem(Key);
    if (!item.IsValid())
        return zero;
    return item.ToVariant().value_or(zero);
}

QString PluginHash(const QString &FileName)
{
    return QString::fromLatin1(FileName.toUtf8().toBase64());
}

QString ScriptErrorMessage(const TPyResult &Result)
{
    const QString text = QString::fromUtf8(Result.Error.data(), static_cast<qsizetype>(Result.Error.size()));
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
        if (!it->trimmed().isEmpty())
            return it->trimmed();
    return QStringLiteral("Python error");
}

template <typename TWork> void TPluginManager::OnGuiThread(TWork &&Work)
{
    if (QThread::currentThread() == thread())
        Work();
    else
        QMetaObject::invokeMethod(this, std::forward<TWork>(Work), Qt::QueuedConnection);
}

TPluginManager::TPluginManager(QObject *AOwner, TBrixConfig &Settings, IPluginHost &Host, bool AEnabled,
                               TPythonOutput *IO)
    : QObject(AOwner), FSettings(Settings), FHost(Host), FReportKeys(ReportKeyNames()), FEnabled(AEnabled)
{
    if (FEnabled)
        CreateEngine(IO);
}

TPluginManager::~TPluginManager()
{
    FreeEngine();
}

void TPluginManager::FreeEngine()
{
    FInitialized = false;
    FTickCode.Clear();
    FReportDict.Reset();
    FDatasDict.Reset();
    PyVar1.reset();
    PyVar2.reset();
    PluginModule.reset();
    UtilModule.reset();
    MainFormWrapper.reset();
    PyEngine.reset();
}

bool TPluginManager::CreateEngine(TPythonOutput *IO)
{
    if (FRunDepth > 0) {
        // The script that is running lives in the engine a re-creation would end.
        LogMessage(etError, QStringLiteral("The Python engine cannot be restarted while a script runs"));
        return false;
    }
    FreeEngine();

    TPythonEngineOptions options;
    options.DllFileName = PythonDllFileName;
    options.Version = PythonVersion;
    options.LibraryFolder = (AppFolder() + QStringLiteral("python")).toStdString();
    options.Output = IO;
    PyEngine = std::make_unique<TPythonEngine>(std::move(options));

    PyVar1 = std::make_unique<TPythonVariable>(*PyEngine, "__main__", "Report");
    PyVar1->OnGetData = [this] { return FReportDict; };
    PyVar1->OnSetData = [this](const TPyObject &Value) {
        if (Value.IsDict())
            FReportDict = Value;
    };
    PyVar1->OnChange = [this] { ReportChanged(); };
    PyVar2 = std::make_unique<TPythonVariable>(*PyEngine, "__main__", "Datas");
    PyVar2->OnGetData = [this] { return FDatasDict; };
    PyVar2->OnSetData = [this](const TPyObject &Value) {
        if (Value.IsDict())
            FDatasDict = Value;
    };
    PyVar2->OnChange = [this] { DatasChanged(); };
    AddHostModules();

    const bool initialized = PyEngine->Initialize();
    if (initialized) {
        WrapMainForm();
        FReportDict = PyEngine->NewDict();
        FDatasDict = PyEngine->NewDict();
        LoadGameScript(FCurrentGameID);
    } else {
        LogMessage(etError, QStringLiteral("Unable to initialize Plugin Engine"));
    }
    FInitialized = initialized;
    return initialized;
}

void TPluginManager::AddHostModules()
{
    PluginModule = std::make_unique<TPythonModule>(*PyEngine, "plugins");
    UtilModule = std::make_unique<TPythonModule>(*PyEngine, "utils");
    UtilModule->AddMethod(
        "Log",
        [](TPyArgs &Args) {
            const char *text = nullptr;
            if (!Args.Parse("s:Log", &text))
                return false;
            // Safe from any thread.
            LogMessage(etCustom1, QString::fromUtf8(text), true);
            return true;
        },
        "Log(string)");
    UtilModule->AddMethod(
        "SetPattern",
        [this](TPyArgs &Args) {
            int id = 0;
            const char *pattern = nullptr;
            if (!Args.Parse("is:SetPattern", &id, &pattern))
                return false;
            if (id < 0 || id > 9) {
                // Logged and ignored, never raised: plugins call this at their start and rely on it
                // not failing.
                LogMessage(etCustom1, QStringLiteral("Invalid shared memory block Id %1").arg(id));
                return true;
            }
            OnGuiThread([id, text = QByteArray(pattern)] {
                SetUdpPattern(id, text);
                LogMessage(etCustom1,
                           QStringLiteral("Packet with pattern %1 routed to shared memory block %2")
                               .arg(QString::fromUtf8(text))
                               .arg(id));
            });
            return true;
        },
        "SetPattern(int, string)");
    UtilModule->AddMethod(
        "ShowMemTracker",
        [this](TPyArgs &Args) {
            if (!Args.Parse(":ShowMemTracker"))
                return false;
            OnGuiThread([this] { FHost.ShowMemTracker(); });
            return true;
        },
        "ShowMemTracker()");
}

void TPluginManager::WrapMainForm()
{
    QObject *form = FHost.ScriptMainForm();
    MainFormWrapper = std::make_unique<TPyObjectWrapper>(
        *PyEngine, form != nullptr ? form->metaObject()->className() : "TMainForm");
    if (form == nullptr) {
        PluginModule->SetVar("MainForm", PyObjectFromVariant(TPyVariant{}));
        return;
    }
    const QPointer<QObject> target(form);
    const QMetaObject *meta = form->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const int typeId = property.metaType().id();
        if (!property.isReadable() || !IsScriptType(typeId))
            continue;
        // The window belongs to the GUI thread: a script thread reads None and cannot write.
        TPyObjectWrapper::TGetter getter = [target, property] {
            if (target.isNull() || QThread::currentThread() != target->thread())
                return TPyVariant{};
            return ScriptValue(property.read(target.data()));
        };
        TPyObjectWrapper::TSetter setter;
        if (property.isWritable())
            setter = [target, property, typeId](const TPyVariant &Value, std::string &Error) {
                if (target.isNull()) {
                    Error = "the main window is gone";
                    return false;
                }
                if (QThread::currentThread() != target->thread()) {
                    Error = "plugins.MainForm can only be changed from the main thread";
                    return false;
                }
                const std::optional<QVariant> value = PropertyValue(typeId, Value);
                if (!value) {
                    Error = std::string("'") + property.name() + "' takes a value of type " +
                            property.metaType().name();
                    return false;
                }
                if (!property.write(target.data(), *value)) {
                    Error = std::string("'") + property.name() + "' refused the value";
                    return false;
                }
                return true;
            };
        MainFormWrapper->AddProperty(property.name(), std::move(getter), std::move(setter));
    }
    // The module keeps the only reference.
    PluginModule->SetVar("MainForm", MainFormWrapper->Wrap());
}

TPyResult TPluginManager::RunScript(const QString &Text, int LimitMs)
{
    if (!PyEngine || !PyEngine->Initialized()) {
        TPyResult result;
        result.Ok = false;
        result.Error = "The Python engine is not initialised";
        return result;
    }
    ++FRunDepth;
    TPyResult result = PyEngine->ExecString(Text.toLocal8Bit().toStdString(), LimitMs);
    --FRunDepth;
    return result;
}

void TPluginManager::SetScriptLimits(int ScriptMs, int TickMs)
{
    FScriptLimitMs = ScriptMs;
    FTickLimitMs = TickMs;
}

TPyResult TPluginManager::Exec()
{
    if (!FEnabled || !FInitialized)
        return {};
    ++FRunDepth;
    TPyResult result = FTickCode.Exec(*PyEngine, FScript, FTickLimitMs);
    --FRunDepth;
    if (result.Ok) {
        FStats.IncCounter();
        FStats.CalcRate();
        return result;
    }
    LogMessage(etError, ErrorMessage(result));
    LogMessage(etError, QStringLiteral("Stopping telemetry engine."));
    FHost.StopTelemetry();
    // Stopped for the end of the program: the switch stays as the user left it, and so does its
    // stored state for the next start.
    if (result.Stopped == TPyStop::ProgramEnding)
        return result;
    FHost.ClearTelemetrySwitch();
    return result;
}

void TPluginManager::Clear()
{
    FScript.clear();
}

bool TPluginManager::UpdateReport(const TPyObject &Props, std::string *Error)
{
    TmHidReport report;
    std::string error;
    if (!BuildReport(Props, FReportKeys, report, error)) {
        if (Error != nullptr)
            *Error = std::move(error);
        return false;
    }
    OnGuiThread([report] { TmReport = report; });
    return true;
}

void TPluginManager::ReportChanged()
{
    // Every assignment, accepted or not, re-applies the Report dict: an ignored one re-applies the
    // previous dict. A value that is no number makes the assignment raise and leaves the report.
    std::string error;
    if (!UpdateReport(FReportDict, &error))
        PyVar1->Refuse(error);
}

void TPluginManager::DatasChanged()
{
    // Without "PACKET" the raw packet is empty: a stray "0" byte would go to the device otherwise.
    std::vector<std::uint8_t> bytes;
    const TPyObject item = FDatasDict.DictItem("PACKET");
    if (item.IsValid()) {
        // The UTF-8 bytes as they are (the program's 8-bit text): a QString in between would drop
        // a leading U+FEFF.
        if (const std::optional<std::string> text = item.ToText())
            bytes.assign(text->begin(), text->end());
    }
    OnGuiThread([bytes] { TmRawPacket = bytes; });
}

// --- Plugins ---------------------------------------------------------------------------------------

bool TPluginManager::FindPluginFiles(const QString &Folder, QStringList *List)
{
    if (List == nullptr || !FEnabled)
        return false;
    QDir dir(Folder);
    dir.setNameFilters({QStringLiteral("*.xqp")});
    dir.setFilter(QDir::Files);
    QStringList names = dir.entryList();
    // A stable order whatever the file system lists: by name ignoring case, exact case deciding
    // between names that differ only in case.
    std::sort(names.begin(), names.end(), [](const QString &A, const QString &B) {
        const int order = A.compare(B, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : A.compare(B, Qt::CaseSensitive) < 0;
    });
    for (const QString &name : names)
        List->append(dir.filePath(name));
    return !List->isEmpty();
}

bool TPluginManager::ReadPluginInfo(const QString &FileName, TPluginInfo &Info)
{
    if (!FEnabled || !FInitialized)
        return false;
    LogMessage(etInfo, QStringLiteral("Loading plugin: %1").arg(FileName));
    // Decoding the file (a codec a script registered), running the meta script and reading
    // PluginInfo (its attributes may be properties, its texts objects with a __str__ of their own)
    // all run scripts' code: all of it is under the script's limit.
    const TPyTimeLimit limit(FScriptLimitMs);
    QString readError;
    const std::optional<QString> text = ReadScriptFile(FileName, *PyEngine, readError);
    if (!text) {
        LogMessage(etError, QStringLiteral("Plugin error: ") + readError);
        return false;
    }

    // The previous meta script's PluginInfo must not pass for this one's.
    RunScript(QStringLiteral("PluginInfo = None\ndel PluginInfo\n"));
    bool described = RunScript(*text).Ok;
    if (described) {
        const TPyObject info = PyEngine->MainModule().Attr("PluginInfo");
        described = info.IsValid();
        Info.Path = QDir(AppFolder()).relativeFilePath(ChangeFileExt(FileName, QStringLiteral(".xqp")));
        Info.Path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const std::array<std::pair<const char *, QString *>, 5> fields = {{{"Name", &Info.Name},
                                                                           {"PluginType", &Info.PluginType},
                                                                           {"Author", &Info.Author},
                                                                           {"Description", &Info.Description},
                                                                           {"Version", &Info.Version}}};
        for (const auto &[name, field] : fields) {
            if (!described)
                break;
            const std::optional<std::string> value = info.Attr(name).ToText();
            described = value.has_value();
            if (value)
                *field = QString::fromStdString(*value);
        }
        if (described) {
            Info.MetaScript = *text;
            if (!FPluginCache.contains(Info.Path))
                FPluginCache.insert(Info.Path, Info);
        }
    }
    if (!described)
        Info.Name.clear();

    const bool valid = IsValidPlugin(Info) && !FindMainScript(FileName).isEmpty();
    if (valid)
        LogMessage(etInfo, QStringLiteral("Plugin: %1 loaded").arg(FileName));
    else
        LogMessage(etWarning, QStringLiteral("Plugin: %1 not loaded").arg(FileName));
    return valid;
}

bool TPluginManager::AddPlugin(QComboBox &cbb, const QString &FileName, const TPluginInfo &Info)
{
    if (!FEnabled || !FInitialized)
        return false;
    TPluginData data;
    data.FileName = FindMainScript(FileName);
    if (data.FileName.isEmpty())
        data.FileName = ChangeFileExt(FileName, QStringLiteral(".xqe"));
    data.Hash = PluginHash(data.FileName);
    data.MetaScript = Info.MetaScript;
    QString readError;
    const std::optional<QString> script = [&] {
        const TPyTimeLimit limit(FScriptLimitMs);
        return ReadScriptFile(data.FileName, *PyEngine, readError);
    }();
    if (!script) {
        LogMessage(etError, QStringLiteral("AddPlugin error: ") + readError);
        return false;
    }
    data.Script = *script;

    // Exact case here, unlike the validity test: "Telemetry" is valid but neither listed nor run.
    if (Info.PluginType == QLatin1String("telemetry")) {
        const int key = cbb.count();
        FPlugins.remove(key);
        FPlugins.insert(key, data);
        cbb.addItem(Info.Name);
        return true;
    }
    if (Info.PluginType == QLatin1String("generic")) {
        const TPyResult run = RunScript(data.Script, FScriptLimitMs);
        if (!run.Ok)
            LogMessage(etError, QStringLiteral("AddPlugin error: ") + ErrorMessage(run));
    }
    return false;
}

void TPluginManager::LoadPlugins(QComboBox &cbb)
{
    if (!FEnabled || !FInitialized)
        return;
    FPluginCache.clear();
    FPlugins.clear();
    QStringList files;
    if (!FindPluginFiles(PluginsFolder(), &files))
        return;
    for (const QString &file : files) {
        TPluginInfo info;
        if (ReadPluginInfo(file, info))
            AddPlugin(cbb, file, info);
    }
}

bool TPluginManager::LoadGameScript(int GameID)
{
    const auto plugin = FPlugins.constFind(GameID);
    if (plugin == FPlugins.constEnd())
        return false;
    if (!RunScript(plugin->MetaScript, FScriptLimitMs).Ok)
        return false;
    FScript = plugin->Script.toLocal8Bit().toStdString();
    return true;
}

void TPluginManager::GameSelectorChange(int ItemIndex)
{
    if (FHost.TelemetrySwitchOn()) {
        FHost.StopTelemetry();
        FStats.Reset();
    }
    FCurrentGameID = ItemIndex;
    // A choice that fails leaves the patterns as they are, also those its meta script set before
    // it failed.
    if (!LoadGameScript(ItemIndex))
        return;
    // All ten go once the game's script is loaded, those its meta script has just set too: a
    // plugin sets its patterns from its main script (README, Writing a plugin).
    ClearUdpPatterns();
    FHost.SetTelemetryGameID(ItemIndex);
    FHost.StartTelemetry();
    FSettings.WriteInteger(SettingsTelemetry, SettingsLastPlayedGameID, ItemIndex);
}

void TPluginManager::ReloadPlugins(QComboBox &cbb)
{
    FHost.StopTelemetry();
    Clear();
    {
        const QSignalBlocker blocker(cbb);
        while (cbb.count() > 1)
            cbb.removeItem(cbb.count() - 1);
    }
    LoadPlugins(cbb);
    {
        const QSignalBlocker blocker(cbb);
        cbb.setCurrentIndex(0);
    }
    // The selector shows "Select Plugin": a later engine re-creation must not start whatever plugin
    // now holds the old index.
    FCurrentGameID = 0;
    FHost.StartTelemetry();
}

void TPluginManager::RestoreLastGame(QComboBox &cbb)
{
    const int index = FSettings.ReadInteger(SettingsTelemetry, SettingsLastPlayedGameID, 0);
    {
        const QSignalBlocker blocker(cbb);
        cbb.setCurrentIndex(index);
    }
    FCurrentGameID = index;
    if (index > 0)
        LoadGameScript(index);
}
