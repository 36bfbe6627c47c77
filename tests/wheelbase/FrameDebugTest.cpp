// The diagnostics frame fed by the wheel-base reply dispatcher: which caption each value stands
// under, what a biquad or force report shows, the JSON dumps of reports holding values that are
// not numbers, and the "Log to file" switch with the setting it keeps.
#include "wheelbase/FrameDebug.h"

#include "FakeReplyHost.h"
#include "FakeWheelBaseView.h"
#include "WheelBaseRig.h"
#include "support/QtPrinters.h"
#include "support/VirtualTimerSource.h"
#include "wheelbase/WheelBaseDispatcher.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseSave.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>

#include <bit>
#include <limits>
#include <memory>

namespace {

using WheelBaseRig::Bytes;
using WheelBaseRig::Put16;
using WheelBaseRig::Put32;
using WheelBaseRig::PutFloat;

// A quiet NaN stands for a report value that is not a number; depending on the field it is
// expected on screen as -1 or in a JSON dump as null.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The main window as the dispatcher sees it, with the real frame behind the diagnostics.
class FrameHost : public FakeReplyHost
{
public:
    // The host keeps only a reference to the frame, so the frame must outlive it; in the fixture,
    // Frame is declared before Reply, so it is built first and destroyed last.
    explicit FrameHost(TFrameDebug &Frame) : FFrame(Frame) {}
    // Passes the dispatcher's diagnostic texts straight into the real frame, so tests read back
    // exactly what the widgets show.
    void SetDiagnosticText(TWbDiagLabel Label, const QString &Text) override
    {
        FFrame.SetDiagnosticText(Label, Text);
    }
    // The filter index and column are passed on unchanged; the test below shows the frame itself
    // ignores indices outside its rows.
    void SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text) override
    {
        FFrame.SetBiquadText(Filter, Column, Text);
    }

private:
    TFrameDebug &FFrame;
};

class FrameDebugTest : public WheelBaseRig::WheelBaseFixture
{
protected:
    // The base SetUp runs first because it provides Host, Settings, Dir and WheelBaseDev, which
    // the objects built here use; Profiles and Save must exist before the dispatcher, which takes
    // references to both.
    void SetUp() override
    {
        WheelBaseFixture::SetUp();
        // With the C locale, numbers are formatted with a dot, such as "12.35", whatever the
        // machine's locale; TearDown restores the system locale.
        QLocale::setDefault(QLocale::c());
        Timers = std::make_unique<VirtualTimerSource>(Host);
        // On screen, as on the Debug page: its values are what the user sees.
        Frame.show();
        Profiles = std::make_unique<TWheelBaseProfiles>(View, *Settings);
        Save = std::make_unique<TWheelBaseSave>(View, Reply);
        Dispatcher = std::make_unique<TWheelBaseDispatcher>(View, Reply, *Profiles, *Save);
        // As the main window wires them.
        Frame.OnDebugToFileChanged = [this](bool Value) {
            ++Callbacks;
            Dispatcher->SetDebugLogToFile(Value);
        };
    }

    // Teardown goes in reverse order of creation: the dispatcher goes first because it refers to
    // Profiles and Save, and everything is gone before the base fixture tears down.
    void TearDown() override
    {
        Dispatcher.reset();
        Save.reset();
        Profiles.reset();
        Timers.reset();
        QLocale::setDefault(QLocale::system());
        WheelBaseFixture::TearDown();
    }

    // The dispatcher takes a raw pointer and a 16-bit length, so the bytes are copied into a heap
    // buffer that lives for the call; the report ID 0x41 matches the first byte of the wheel
    // base's replies.
    void Deliver(const Bytes &Data)
    {
        const auto buffer = std::make_unique<std::uint8_t[]>(Data.size());
        std::copy(Data.begin(), Data.end(), buffer.get());
        Dispatcher->HandleWheelBaseReport(WheelBaseDev.HidDev, 0x41, buffer.get(),
                                          static_cast<std::uint16_t>(Data.size()), true);
    }

    // Flushes pending log writes first, so every dump delivered so far is in the file; if the file
    // cannot be opened, for example because nothing was logged yet, the result is an empty string.
    QString DebugLog()
    {
        FlushLogs();
        QFile file(Dir.path() + QStringLiteral("/logs/debug.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll());
    }

    // The JSON after the last Tag in the debug log, parsed.
    QJsonObject LastDump(const QString &Tag)
    {
        const QString log = DebugLog();
        // The last occurrence is used, so after several dumps with the same tag the newest one is
        // parsed.
        const qsizetype at = log.lastIndexOf(Tag);
        if (at < 0)
            return {};
        const qsizetype start = at + Tag.size();
        // The dump is taken to end at the first closing brace at the start of a CRLF line; end + 3
        // keeps the "\r\n}". For example, with the tag ending at 113 and the terminator at 200,
        // mid(113, 90) ends on that brace.
        const qsizetype end = log.indexOf(QStringLiteral("\r\n}"), start);
        if (end < 0)
            return {};
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(log.mid(start, end + 3 - start).toUtf8(), &error);
        // A parse error is a non-fatal failure whose message says what failed; the object returned
        // is then empty, so the caller's field checks fail as well.
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }

    std::unique_ptr<VirtualTimerSource> Timers;
    // Frame comes before Reply because Reply's constructor takes it; View comes before the objects
    // built in SetUp that refer to it.
    TFrameDebug Frame;
    FrameHost Reply{Frame};
    FakeWheelBaseView View;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
    std::unique_ptr<TWheelBaseSave> Save;
    std::unique_ptr<TWheelBaseDispatcher> Dispatcher;
    int Callbacks = 0;
};

// The value shown beside Caption in the group titled Group (the label in the caption's grid row).
QString ValueBeside(const TFrameDebug &Frame, const QString &Group, const QString &Caption, int Column = 1,
                    const QString &ColumnCaption = {})
{
    // Only the first group with a matching title is searched; marker strings are returned instead
    // of failing, so a failed expectation shows which step of the lookup went wrong.
    for (const QGroupBox *box : Frame.findChildren<QGroupBox *>()) {
        if (box->title() != Group)
            continue;
        auto *grid = qobject_cast<QGridLayout *>(box->layout());
        if (grid == nullptr)
            return QStringLiteral("<no grid>");
        // The row comes from the label holding Caption in column 0, and the last match wins; the
        // column is Column unless a header label in row 0 matches ColumnCaption. The biquad check
        // passes -1, so that column must come from the header.
        int row = -1;
        int column = Column;
        for (int i = 0; i < grid->count(); ++i) {
            auto *label = qobject_cast<QLabel *>(grid->itemAt(i)->widget());
            if (label == nullptr)
                continue;
            int r = 0;
            int c = 0;
            int rs = 0;
            int cs = 0;
            grid->getItemPosition(i, &r, &c, &rs, &cs);
            if (label->text() == Caption && c == 0)
                row = r;
            if (!ColumnCaption.isEmpty() && label->text() == ColumnCaption && r == 0)
                column = c;
        }
        if (row < 0)
            return QStringLiteral("<no caption>");
        // An empty cell, or a cell holding a widget that is not a label, gives "<no value>".
        QLayoutItem *item = grid->itemAtPosition(row, column);
        auto *value = item != nullptr ? qobject_cast<QLabel *>(item->widget()) : nullptr;
        return value != nullptr ? value->text() : QStringLiteral("<no value>");
    }
    return QStringLiteral("<no group>");
}

TEST_F(FrameDebugTest, EveryValueStartsAtZeroAndStandsBesideItsCaption)
{
    // Each value starts as "0 ", a zero followed by a blank, like the two-decimal texts later such
    // as "12.35 ".
    for (int i = 0; i < TFrameDebug::DiagLabels; ++i)
        EXPECT_EQ(Frame.DiagnosticText(static_cast<TWbDiagLabel>(i)), QStringLiteral("0 ")) << i;
    for (int filter = 0; filter < TFrameDebug::BiquadFilters; ++filter)
        for (int column = 0; column < TFrameDebug::BiquadColumns; ++column)
            EXPECT_EQ(Frame.BiquadText(filter, static_cast<TWbBiquadColumn>(column)), QStringLiteral("0 "));
    EXPECT_EQ(Frame.DebugToFileCheck()->text(), QStringLiteral("Log to file (logs/debug.log)"));
    EXPECT_EQ(Frame.DebugToFileCheck()->objectName(), QStringLiteral("chkDebugToFile"));
    EXPECT_EQ(Frame.GroupStatistics()->title(), QStringLiteral("Statistics"));

    // A distinct text for every value, then each is looked for beside its caption.
    for (int i = 0; i < TFrameDebug::DiagLabels; ++i)
        Frame.SetDiagnosticText(static_cast<TWbDiagLabel>(i), QStringLiteral("v%1").arg(i));
    using L = TWbDiagLabel;
    struct TCase
    {
        const char *Group;
        const char *Caption;
        TWbDiagLabel Label;
    };
    // "Total Force" appears under both Effects and Calculated Parameters; only the group title
    // tells the two labels apart.
    const TCase cases[] = {
        {"Wheel", "X", L::X},
        {"Wheel", "Y", L::Y},
        {"Wheel", "Z", L::Z},
        {"Wheel", "RX", L::RX},
        {"Wheel", "RY", L::RY},
        {"Wheel", "RZ", L::RZ},
        {"Encoder", "Current Pos", L::CurrentPos},
        {"Encoder", "Max Pos", L::MaxPos},
        {"Encoder", "Speed", L::Speed},
        {"Encoder", "Max Speed", L::MaxSpeed},
        {"Encoder", "Max Accel", L::MaxAccel},
        {"Encoder", "Z+", L::ZPositive},
        {"Encoder", "Z-", L::ZNegative},
        {"Encoder", "PPR", L::PPR},
        {"Encoder", "CPR", L::CPR},
        {"PWM", "Mode", L::PWMMode},
        {"PWM", "Freq", L::PWMFreq},
        {"PWM", "Period", L::PWMPeriod},
        {"Effects", "Constant Force", L::ConstantForce},
        {"Effects", "Ramp Force", L::RampForce},
        {"Effects", "Spring Force", L::SpringForce},
        {"Effects", "Damper Force", L::DamperForce},
        {"Effects", "Inertia Force", L::InertiaForce},
        {"Effects", "Friction Force", L::FrictionForce},
        {"Effects", "Square Force", L::SquareForce},
        {"Effects", "Triangle Force", L::TriangleForce},
        {"Effects", "Sine Force", L::SineForce},
        {"Effects", "Saw Up Force", L::SawUpForce},
        {"Effects", "Saw Down Force", L::SawDownForce},
        {"Effects", "Total Force", L::TotalForce},
        {"Calculated Parameters", "Total Force", L::CalcTotalForce},
        {"Calculated Parameters", "Total Force Gain", L::CalcTotalForceGain},
        {"Calculated Parameters", "Stop Force", L::CalcStopForce},
        {"Calculated Parameters", "User Force", L::CalcUserForce},
    };
    // The expected text is built from the label's enum number, matching the "v%1" texts set above.
    for (const TCase &c : cases)
        EXPECT_EQ(ValueBeside(Frame, QString::fromLatin1(c.Group), QString::fromLatin1(c.Caption)),
                  QStringLiteral("v%1").arg(static_cast<int>(c.Label)))
            << c.Group << " / " << c.Caption;

    // The biquad grid: rows by filter, columns by value.
    const char *const rows[] = {"OverallLPF", "DamperLPF", "InertiaLPF", "FrictionLPF"};
    // The captions follow the enum order used by the cast below (a0, a1, a2, b1, b2, z1, z2, Q,
    // Fc), so the index picks both the caption and the column.
    const char *const columns[] = {"a0", "a1", "a2", "b1", "b2", "z1", "z2", "Q", "Fc"};
    for (int filter = 0; filter < 4; ++filter)
        for (int column = 0; column < 9; ++column)
            Frame.SetBiquadText(filter, static_cast<TWbBiquadColumn>(column),
                                QStringLiteral("f%1c%2").arg(filter).arg(column));
    for (int filter = 0; filter < 4; ++filter)
        for (int column = 0; column < 9; ++column)
            EXPECT_EQ(ValueBeside(Frame, QStringLiteral("Biquad"), QString::fromLatin1(rows[filter]), -1,
                                  QString::fromLatin1(columns[column])),
                      QStringLiteral("f%1c%2").arg(filter).arg(column))
                << rows[filter] << " / " << columns[column];
}

// A biquad reply: filter ID, type, then a0, a1, a2, b1, b2, Fc, Q, peakGain, z1, z2.
Bytes BiquadReply(std::uint8_t ID, float Fc)
{
    // Layout: 0xB0 0xFF, the ID byte, a 4-byte type of 0, then ten floats; 3 + 4 + 40 = 47 bytes.
    // Fc is the sixth float.
    Bytes b{0xB0, 0xFF, ID};
    Put32(b, 0);
    for (const float value : {0.25f, 0.5f, 0.25f, -1.5f, 0.75f, Fc, 0.7071f, 1.0f, 3.125f, -2.0f})
        PutFloat(b, value);
    return b;
}

TEST_F(FrameDebugTest, BiquadReplyFillsTheRowOfItsFilterAndNotANumberShowsMinusOne)
{
    // Filter 2 is the InertiaLPF row; its Fc is NaN. Biquad texts carry no trailing blank, unlike
    // the diagnostic texts.
    Deliver(BiquadReply(2, kNaN));
    using C = TWbBiquadColumn;
    // The texts are rounded to two decimals: 3.125 gives "3.13" and 0.7071 gives "0.71"; peakGain
    // has no column, and the NaN Fc shows "-1.00".
    const std::pair<C, const char *> inertia[] = {{C::a0, "0.25"},  {C::a1, "0.50"}, {C::a2, "0.25"},
                                                  {C::b1, "-1.50"}, {C::b2, "0.75"}, {C::z1, "3.13"},
                                                  {C::z2, "-2.00"}, {C::Q, "0.71"},  {C::Fc, "-1.00"}};
    for (const auto &[column, text] : inertia)
        EXPECT_EQ(Frame.BiquadText(2, column), QString::fromLatin1(text)) << static_cast<int>(column);
    // The other rows keep their initial "0 ".
    for (const int other : {0, 1, 3})
        for (int column = 0; column < TFrameDebug::BiquadColumns; ++column)
            EXPECT_EQ(Frame.BiquadText(other, static_cast<C>(column)), QStringLiteral("0 ")) << other;

    // Filter 7 has no row: nothing changes anywhere.
    Deliver(BiquadReply(7, 100.0f));
    // Indices 4 and -1 are outside the four rows; the loop below shows that setting them changes
    // nothing.
    Frame.SetBiquadText(4, C::a0, QStringLiteral("x"));
    Frame.SetBiquadText(-1, C::a0, QStringLiteral("x"));
    for (int filter = 0; filter < TFrameDebug::BiquadFilters; ++filter)
        EXPECT_EQ(Frame.BiquadText(filter, C::a0),
                  filter == 2 ? QStringLiteral("0.25") : QStringLiteral("0 "));
    EXPECT_EQ(Frame.BiquadText(2, C::Fc), QStringLiteral("-1.00"));
    // Reading outside the rows gives an empty string, not "0 ".
    EXPECT_TRUE(Frame.BiquadText(4, C::a0).isEmpty());
}

// Forces constant, ramp, spring, damper, inertia, friction, square, triangle, sine, saw up, saw
// down, total.
Bytes ForcesReply(std::initializer_list<float> Forces)
{
    // Twelve floats after 0xFE 0xFF, 48 bytes, in the order listed above.
    Bytes b{0xFE, 0xFF};
    for (const float value : Forces)
        PutFloat(b, value);
    return b;
}

TEST_F(FrameDebugTest, ForceReportShowsTwoDecimalsAndABlank)
{
    // 12.345f gives "12.35 ", and the exact half 11.125 is expected as "11.13 ".
    Deliver(ForcesReply({1, -2, 3.5f, 4, 5, 6, 7, 8, 9, 10, 11.125f, 12.345f}));
    EXPECT_EQ(ValueBeside(Frame, QStringLiteral("Effects"), QStringLiteral("Total Force")),
              QStringLiteral("12.35 "));
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::RampForce), QStringLiteral("-2.00 "));
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::SpringForce), QStringLiteral("3.50 "));
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::SawDownForce), QStringLiteral("11.13 "));
    // The calculated parameters have a "Total Force" of their own.
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::CalcTotalForce), QStringLiteral("0 "));
}

TEST_F(FrameDebugTest, DumpsOfReportsWithValuesThatAreNotNumbersAreValidJson)
{
    // Both switches are set directly, as at start-up, without a click, so the handler does not
    // run.
    Frame.ShowLogToFile(true);
    Dispatcher->SetDebugLogToFile(true);

    // Encoder: Speed not a number (shown and dumped as -1), MaxSpeed not a number (kept).
    Bytes encoder{0xA0, 0xFF};
    // -1234 is sent as its two's-complement bit pattern; "-1234 " on screen shows the field is
    // read as signed.
    Put32(encoder, static_cast<std::uint32_t>(-1234));
    Put32(encoder, 5000);
    PutFloat(encoder, kNaN);
    PutFloat(encoder, kNaN);
    PutFloat(encoder, 2.5f);
    for (const std::uint32_t value : {10u, 20u, 1000u, 4000u})
        Put32(encoder, value);
    Deliver(encoder);
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::CurrentPos), QStringLiteral("-1234 "));
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::Speed), QStringLiteral("-1.00 "));
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::MaxAccel), QStringLiteral("2.50 "));
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::CPR), QStringLiteral("4000 "));
    const QJsonObject encoderDump = LastDump(QStringLiteral("[encoderReport]"));
    EXPECT_EQ(encoderDump.value(QStringLiteral("Speed")).toDouble(), -1.0);
    EXPECT_TRUE(encoderDump.value(QStringLiteral("MaxSpeed")).isNull());
    EXPECT_EQ(encoderDump.value(QStringLiteral("CPR")).toInt(), 4000);

    const float inf = std::numeric_limits<float>::infinity();
    // Both the NaN and the negative infinity must turn into JSON null.
    Deliver(ForcesReply({kNaN, 0, 0, 0, 0, 0, 0, 0, 0, 0, -inf, 1.5f}));
    const QJsonObject forcesDump = LastDump(QStringLiteral("[ffbReport]"));
    EXPECT_TRUE(forcesDump.value(QStringLiteral("ConstantForce")).isNull());
    EXPECT_TRUE(forcesDump.value(QStringLiteral("SawDownForce")).isNull());
    EXPECT_EQ(forcesDump.value(QStringLiteral("TotalForce")).toDouble(), 1.5);
    // Twelve keys means a null value still keeps its key, so every force is present.
    EXPECT_EQ(forcesDump.size(), 12);

    Bytes calculated{0xAF, 0xFF};
    for (const float value : {kNaN, 1.0f, 2.0f, 3.0f})
        PutFloat(calculated, value);
    Deliver(calculated);
    const QJsonObject calculatedDump = LastDump(QStringLiteral("[calculatedData]"));
    EXPECT_TRUE(calculatedDump.value(QStringLiteral("TotalForce")).isNull());
    EXPECT_EQ(calculatedDump.value(QStringLiteral("UserForce")).toDouble(), 3.0);
}

TEST_F(FrameDebugTest, LogToFileSwitchStopsEveryDumpAtOnceAndIsKept)
{
    // As at start with Debug/LogToFile on: shown without running the click handler.
    Dispatcher->SetDebugLogToFile(true);
    // Shows the box as checked, as at start with the setting on, without calling the handler or
    // writing Debug/LogToFile.
    Frame.ShowLogToFile(true);
    EXPECT_TRUE(Frame.LogToFileChecked());
    EXPECT_EQ(Callbacks, 0);
    EXPECT_FALSE(Settings->ValueExists(QStringLiteral("Debug"), QStringLiteral("LogToFile")));

    const QString tags[] = {QStringLiteral("[ffbReport]"),       QStringLiteral("[encoderReport]"),
                            QStringLiteral("[pwmReport]"),       QStringLiteral("[calculatedData]"),
                            QStringLiteral("[motorReport]"),     QStringLiteral("[wheelbaseReport]"),
                            QStringLiteral("[userEffectReport]")};
    const auto everyReport = [&] {
        // 226, 227 and 228 are 0xE2, 0xE3 and 0xE4, the second bytes of the motor, base and
        // user-effect replies delivered below; these request-queue entries are set again on every
        // round.
        for (const int id : {226, 227, 228})
            WheelBaseDev.RequestQ.SetValue(QString::number(id), QStringLiteral("1"));
        Deliver(ForcesReply({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        Bytes encoder{0xA0, 0xFF};
        // The zero-filled payload sizes, 36, 16, 33, 50 and 28 bytes, are the record sizes used in
        // the golden-bytes tests.
        encoder.resize(2 + 36, 0x00);
        Deliver(encoder);
        // Mode 1, 4200 Hz, period 9999.
        Bytes pwm{0xA1, 0xFF, 0x01};
        Put16(pwm, 4200);
        Put16(pwm, 9999);
        Deliver(pwm);
        Bytes calculated{0xAF, 0xFF};
        calculated.resize(2 + 16, 0x00);
        Deliver(calculated);
        Bytes motor{0x02, 0xE2};
        motor.resize(2 + 33, 0x00);
        Deliver(motor);
        Bytes base{0x03, 0xE3};
        base.resize(2 + 50, 0x00);
        Deliver(base);
        Bytes effects{0x05, 0xE4};
        effects.resize(2 + 28, 0x00);
        Deliver(effects);
    };
    // Rereads the whole flushed log on every call, so the counts include every earlier round.
    const auto count = [&](const QString &Tag) { return DebugLog().count(Tag); };

    everyReport();
    for (const QString &tag : tags)
        EXPECT_EQ(count(tag), 1) << tag.toStdString();
    // Mode 1 is shown as this text, not as a number.
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::PWMMode), QStringLiteral("Signal +/- "));

    // The user turns it off: stored, and not one more dump line.
    Frame.DebugToFileCheck()->click();
    EXPECT_EQ(Callbacks, 1);
    EXPECT_FALSE(Dispatcher->DebugLogToFile());
    everyReport();
    for (const QString &tag : tags)
        EXPECT_EQ(count(tag), 1) << tag.toStdString();
    // The values are still shown.
    EXPECT_EQ(Frame.DiagnosticText(TWbDiagLabel::TotalForce), QStringLiteral("1.00 "));

    // The next start reads it from the file.
    {
        // A fresh config on the same path reads false even with a default of true, which shows the
        // click wrote the setting to the file.
        TBrixConfig restarted;
        restarted.SetPath(Settings->Path());
        EXPECT_FALSE(restarted.ReadBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), true));
    }

    Frame.DebugToFileCheck()->click();
    EXPECT_TRUE(Dispatcher->DebugLogToFile());
    EXPECT_TRUE(Settings->ReadBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), false));
    everyReport();
    // Each tag now appears exactly once more than after the first round, so nothing was dumped
    // while the switch was off.
    for (const QString &tag : tags)
        EXPECT_EQ(count(tag), 2) << tag.toStdString();
}

} // namespace
