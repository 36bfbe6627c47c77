/*
 * Tests the record-to-JSON writer Rec2J and the reader J2Rec of Trec4Json on small records
 * described with XQZ_DESCRIBE_RECORD. The writer tests compare whole texts: CRLF line breaks, one
 * space of indent per level, elements of an array joined by a bare comma, and floats written with
 * 15 significant digits whatever the locale. The reader tests feed texts built by CurveText into a
 * record preset by Untouched. Every refused text must return false, give the expected error, and
 * leave every field as it was. A table of lenient cases lists what the reader accepts beyond plain
 * JSON.
 */
#include "core/BrixJson.h"
#include "support/QtPrinters.h"
#include "support/RecordTestKit.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <array>
#include <clocale>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// An enum on a byte with a value above 127; it is written as its plain underlying number, so the
// text shows "Mode": 200.
enum class TDriveMode : std::uint8_t
{
    dmOff = 0,
    dmOn = 1,
    dmAuto = 200
};

// A two-field record nested inside the others; its int16 fields also serve the range checks in the
// reject table.
struct TGauge
{
    std::int16_t Low{};
    std::int16_t High{};
};
XQZ_DESCRIBE_RECORD(TGauge, (Low, High));

// A record with no fields: alone it is written as "{}", and as a member it is written as
// "Nothing": {}.
struct TNothing
{
};
XQZ_DESCRIBE_RECORD(TNothing, ());

// One field of each scalar kind, plus a nested record and a fixed array; the key order in the text
// follows the list in XQZ_DESCRIBE_RECORD below.
struct TSample
{
    std::int32_t Offset{};
    std::uint8_t Count{};
    bool Enabled{};
    TDriveMode Mode{};
    float Gain{};
    double Tiny{};
    double Huge{};
    float Half{};
    TGauge Range;
    std::array<std::int16_t, 3> Taps{};
    std::int64_t Big{};
    std::uint64_t UBig{};
};
XQZ_DESCRIBE_RECORD(TSample, (Offset, Count, Enabled, Mode, Gain, Tiny, Huge, Half, Range, Taps, Big, UBig));

// Covers both string types, a variable array of scalars and one of records, a zero-length fixed
// array and an empty nested record.
struct TLabel
{
    QString Name;
    std::string Note;
    std::vector<std::int32_t> Values;
    std::vector<TGauge> Items;
    // Has no elements, so it is written as "None": [].
    std::array<std::uint16_t, 0> None{};
    TNothing Nothing;
};
XQZ_DESCRIBE_RECORD(TLabel, (Name, Note, Values, Items, None, Nothing));

// A float and a double, used for the non-finite and the largest and smallest values.
struct TFloats
{
    float A{};
    double B{};
};
XQZ_DESCRIBE_RECORD(TFloats, (A, B));

// Fills every TSample field with a value at the edge of its type or with a value that shows how
// floats are written.
TSample MakeSample()
{
    TSample s;
    s.Offset = -123456;
    // 255 is the largest uint8 and must not come out signed.
    s.Count = 255;
    s.Enabled = true;
    s.Mode = TDriveMode::dmAuto;
    // 0.3f is not exact as a float; widened to double and cut to 15 digits it is written as
    // 0.300000011920929, which reads back as the same float.
    s.Gain = 0.3f;
    s.Tiny = 1e-7;
    // 18 significant digits, which is more than the 15 the text keeps, so it is written as
    // 1.23456789012346e+17.
    s.Huge = 123456789012345678.0;
    s.Half = -0.5f;
    s.Range = {-1, 2};
    s.Taps = {-32768, 0, 32767};
    // The int64 minimum and the uint64 maximum go beyond what a double holds exactly, so the text
    // must carry every one of their digits.
    s.Big = std::numeric_limits<std::int64_t>::min();
    s.UBig = std::numeric_limits<std::uint64_t>::max();
    return s;
}

// The exact text expected for MakeSample. A nested object opens on the key's line and its members
// sit one space deeper. An array puts its elements on the next line and closes right after the
// last one. Exponents show at least two digits, as in 1e-07.
const char *const SampleText = "{\r\n"
                               " \"Offset\": -123456,\r\n"
                               " \"Count\": 255,\r\n"
                               " \"Enabled\": true,\r\n"
                               " \"Mode\": 200,\r\n"
                               " \"Gain\": 0.300000011920929,\r\n"
                               " \"Tiny\": 1e-07,\r\n"
                               " \"Huge\": 1.23456789012346e+17,\r\n"
                               " \"Half\": -0.5,\r\n"
                               " \"Range\": {\r\n"
                               "  \"Low\": -1,\r\n"
                               "  \"High\": 2\r\n"
                               " },\r\n"
                               " \"Taps\": [\r\n"
                               "  -32768,0,32767],\r\n"
                               " \"Big\": -9223372036854775808,\r\n"
                               " \"UBig\": 18446744073709551615\r\n"
                               "}";

TEST(BrixJsonWrite, NestedRecordArraysIntegersAndFloats)
{
    // Compared character for character, line breaks included.
    EXPECT_EQ(Trec4Json<TSample>::Rec2J(MakeSample()), QString::fromLatin1(SampleText));
}

// A user locale with "," as decimal separator must not leak into the text.
TEST(BrixJsonWrite, FloatsIgnoreTheLocale)
{
    // A default-constructed QLocale copies the current default, so it can be restored afterwards.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Passing nullptr only queries the C locale. The result is copied into a std::string because a
    // later setlocale call may overwrite the buffer it points into.
    const char *previous = std::setlocale(LC_ALL, nullptr);
    const std::string savedC = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8"); // may be missing on the machine; then this is plain C
    const QString text = Trec4Json<TSample>::Rec2J(MakeSample());
    // Both locales are restored before the check, so later tests run in the original locale even
    // if this one fails.
    std::setlocale(LC_ALL, savedC.c_str());
    QLocale::setDefault(saved);
    EXPECT_EQ(text, QString::fromLatin1(SampleText));
}

TEST(BrixJsonWrite, EscapesEmptyArraysAndEmptyObjects)
{
    // Values stays empty on purpose, to show that an empty vector is written as [].
    TLabel label;
    // quote, backslash, slash, the named controls, other controls, DEL (kept), e-acute, an emoji
    label.Name = QString::fromUtf8("a\"b\\c/d\b\t\n\f\r\x01\x1f\x7f \xC3\xA9\xF0\x9F\x98\x80");
    label.Note = "\xC3\xBC"; // u-umlaut, UTF-8
    label.Items = {{1, 2}, {3, -4}};
    const QString expected =
        QString::fromLatin1("{\r\n"
                            " \"Name\": \"a\\\"b\\\\c\\/d\\b\\t\\n\\f\\r\\u0001\\u001f\x7f "
                            "\\u00e9\\ud83d\\ude00\",\r\n"
                            " \"Note\": \"\\u00fc\",\r\n"
                            " \"Values\": [],\r\n"
                            " \"Items\": [\r\n"
                            "  {\r\n"
                            "   \"Low\": 1,\r\n"
                            "   \"High\": 2\r\n"
                            "  },{\r\n"
                            "   \"Low\": 3,\r\n"
                            "   \"High\": -4\r\n"
                            "  }],\r\n"
                            " \"None\": [],\r\n"
                            " \"Nothing\": {}\r\n"
                            "}");
    EXPECT_EQ(Trec4Json<TLabel>::Rec2J(label), expected);
    // A top-level record with no fields is written without any line break.
    EXPECT_EQ(Trec4Json<TNothing>::Rec2J(TNothing{}), QStringLiteral("{}"));

    TLabel back;
    // Reading the escaped text back must rebuild both strings, the surrogate pair included, and
    // the empty containers.
    ASSERT_TRUE(Trec4Json<TLabel>::J2Rec(expected, back));
    EXPECT_TRUE(RecordTestKit::Same(back, label));
}

TEST(BrixJsonWrite, NanAndInfinityBecomeNullAndAreRefusedOnReading)
{
    // A NaN float and a negative-infinity double.
    TFloats floats{std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    const QString text = Trec4Json<TFloats>::Rec2J(floats);
    // Neither value can be written as a JSON number, so both are written as null.
    EXPECT_EQ(text, QStringLiteral("{\r\n \"A\": null,\r\n \"B\": null\r\n}"));

    // Preset values that show a refused read changes nothing.
    TFloats kept{1.5f, 2.5};
    QString error;
    // The reader does not take null for a float field; the error names A, the first field it
    // meets.
    EXPECT_FALSE(Trec4Json<TFloats>::J2Rec(text, kept, &error));
    EXPECT_EQ(kept.A, 1.5f);
    EXPECT_EQ(kept.B, 2.5);
    EXPECT_EQ(error, QStringLiteral("wrong kind of value for A"));
}

TEST(BrixJsonWrite, TheLargestValuesReadBackFromTheirOwnText)
{
    // Fifteen digits round the largest float and double up, past what their types hold.
    const TFloats largest{std::numeric_limits<float>::max(), std::numeric_limits<double>::max()};
    // The most negative finite values, whose texts mirror the largest ones.
    const TFloats lowest{std::numeric_limits<float>::lowest(), std::numeric_limits<double>::lowest()};
    const QString largestText = Trec4Json<TFloats>::Rec2J(largest);
    // The float text 3.40282346638529e+38 lies slightly above the true float maximum,
    // 3.4028234663852886e38, yet it is still expected to read back as that maximum.
    EXPECT_EQ(largestText, QStringLiteral("{\r\n \"A\": 3.40282346638529e+38,\r\n \"B\": 1.79769313486231e+308\r\n}"));
    EXPECT_EQ(Trec4Json<TFloats>::Rec2J(lowest),
              QStringLiteral("{\r\n \"A\": -3.40282346638529e+38,\r\n \"B\": -1.79769313486231e+308\r\n}"));

    TFloats back{};
    QString error;
    // The error text is streamed so that a failure shows why the reader refused.
    ASSERT_TRUE(Trec4Json<TFloats>::J2Rec(largestText, back, &error)) << error.toStdString();
    EXPECT_EQ(back.A, std::numeric_limits<float>::max());
    // The double text reads back as exactly 1.79769313486231e308, which is below the double
    // maximum.
    EXPECT_EQ(back.B, 1.79769313486231e308);
    ASSERT_TRUE(Trec4Json<TFloats>::J2Rec(Trec4Json<TFloats>::Rec2J(lowest), back, &error)) << error.toStdString();
    EXPECT_EQ(back.A, std::numeric_limits<float>::lowest());
    EXPECT_EQ(back.B, -1.79769313486231e308);

    // A number that still rounds to the largest float is that float; beyond half a step it is refused.
    ASSERT_TRUE(Trec4Json<TFloats>::J2Rec(QStringLiteral(R"({"A": -3.4028235e38, "B": 0})"), back));
    // The float steps near the top are 2^104 apart, so half a step past the maximum is about
    // 3.40282357e38. A magnitude of 3.4028235e38 lies inside that and becomes the lowest float.
    EXPECT_EQ(back.A, std::numeric_limits<float>::lowest());
    // 3.4028236e38 lies past half a step, so the reader refuses it instead of turning it into
    // infinity.
    EXPECT_FALSE(Trec4Json<TFloats>::J2Rec(QStringLiteral(R"({"A": 3.4028236e38, "B": 0})"), back, &error));
    EXPECT_EQ(error, QStringLiteral("value out of range for A"));
}

TEST(BrixJsonRead, RoundTripOfEveryFieldKind)
{
    const TSample sample = MakeSample();
    TSample back;
    // A full write then read of every TSample field.
    ASSERT_TRUE(Trec4Json<TSample>::J2Rec(Trec4Json<TSample>::Rec2J(sample), back));
    // Huge has more significant digits than the text keeps: it comes back cut to 15; the rest exactly.
    EXPECT_TRUE(RecordTestKit::Same(back.Range, sample.Range));
    EXPECT_EQ(back.Offset, sample.Offset);
    EXPECT_EQ(back.Count, sample.Count);
    EXPECT_EQ(back.Enabled, sample.Enabled);
    EXPECT_EQ(back.Mode, sample.Mode);
    // The 15-digit text of 0.3f still picks out the same float.
    EXPECT_EQ(back.Gain, sample.Gain);
    EXPECT_EQ(back.Tiny, sample.Tiny);
    // 1.23456789012346e+17 parsed back gives 123456789012346000, not the original
    // 123456789012345678.
    EXPECT_EQ(back.Huge, 123456789012346000.0);
    EXPECT_EQ(back.Half, sample.Half);
    EXPECT_EQ(back.Taps, sample.Taps);
    // The 64-bit extremes come back exactly, because they were written as integers.
    EXPECT_EQ(back.Big, sample.Big);
    EXPECT_EQ(back.UBig, sample.UBig);

    // The same round trip for a TLabel filled by RecordTestKit, compared field by field with Same.
    const auto distinct = RecordTestKit::Distinct<TLabel>();
    TLabel label;
    ASSERT_TRUE(Trec4Json<TLabel>::J2Rec(Trec4Json<TLabel>::Rec2J(distinct), label));
    EXPECT_TRUE(RecordTestKit::Same(label, distinct));
}

// A record shaped like a curve preset: a nested record, a fixed array, unsigned 16-bit fields,
// plus one field of each other kind the reader treats differently.
struct TCurve
{
    // A nested record, so errors carry a dotted path such as Cal.High.
    TGauge Cal;
    std::array<std::uint16_t, 3> Points{};
    std::uint16_t Count{};
    bool Flag{};
    float Gain{};
    QString Name;
    std::vector<std::int16_t> Extra;
};
XQZ_DESCRIBE_RECORD(TCurve, (Cal, Points, Count, Flag, Gain, Name, Extra));

// Every value here differs from the one CurveText writes for the same key, so any field touched by
// a read shows up in a comparison with a fresh Untouched().
TCurve Untouched()
{
    TCurve c;
    c.Cal = {-7, 7};
    c.Points = {9, 8, 7};
    c.Count = 4242;
    c.Flag = true;
    c.Gain = 6.5f;
    c.Name = QStringLiteral("kept");
    c.Extra = {5};
    return c;
}

// Builds a text from the members below, with one member replaced or dropped.
QString CurveText(const std::string &replaceKey = {}, const std::string &replacement = {})
{
    // The texts for a plain read: uint16 values at 0, 32768 and 65535, and a negative int16.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"Cal", R"({"Low": -2, "High": 300})"},
        {"Points", "[0, 32768, 65535]"},
        {"Count", "65535"},
        {"Flag", "false"},
        {"Gain", "-0.25"},
        {"Name", R"("curve")"},
        {"Extra", "[1, -1]"},
    };
    std::string text = "{";
    bool first = true;
    for (const auto &[key, value] : members) {
        // With the default empty replaceKey no key matches, so CurveText() gives the plain text.
        std::string v = key == replaceKey ? replacement : value;
        // The marker "<drop>" leaves the member out entirely, which the missing-key cases rely on.
        if (v == "<drop>") {
            continue;
        }
        // The replacement is pasted in raw. It can therefore add more members after the value, as
        // the duplicate-key and unknown-key cases do.
        text += (first ? "" : ", ") + ("\"" + key + "\": ") + v;
        first = false;
    }
    text += "}";
    return QString::fromStdString(text);
}

TEST(BrixJsonRead, AcceptsEveryFieldFromAPlainText)
{
    TCurve curve = Untouched();
    // Each field takes the value from the text in place of its Untouched value.
    ASSERT_TRUE(Trec4Json<TCurve>::J2Rec(CurveText(), curve));
    EXPECT_EQ(curve.Cal.Low, -2);
    EXPECT_EQ(curve.Cal.High, 300);
    EXPECT_EQ(curve.Points, (std::array<std::uint16_t, 3>{0, 32768, 65535}));
    EXPECT_EQ(curve.Count, 65535);
    EXPECT_FALSE(curve.Flag);
    EXPECT_EQ(curve.Gain, -0.25f);
    EXPECT_EQ(curve.Name, QStringLiteral("curve"));
    EXPECT_EQ(curve.Extra, (std::vector<std::int16_t>{1, -1}));
}

// An empty error means the parser's own message, of which only the prefix "invalid JSON text: " is
// checked.
struct TRejectCase
{
    const char *what;
    QString text;
    QString error;
};

TEST(BrixJsonRead, RejectsLeaveTheRecordUntouched)
{
    // Error texts follow fixed forms: "missing key" with a dotted path, a field with an [index]
    // for elements, and "wrong array length" with both counts. A number that no integer type
    // holds, such as the 24-digit one, or one with a fractional part, even 2.0, counts as the
    // wrong kind and not as out of range. A string holding an integer is range-checked like a
    // number. A float field refuses a numeric string.
    const std::vector<TRejectCase> cases = {
        {"missing key", CurveText("Count", "<drop>"), "missing key Count"},
        {"missing nested record", CurveText("Cal", "<drop>"), "missing key Cal"},
        {"missing key in a nested record", CurveText("Cal", R"({"Low": 1})"), "missing key Cal.High"},
        {"short array", CurveText("Points", "[1, 2]"), "wrong array length of Points: 2 instead of 3"},
        {"long array", CurveText("Points", "[1, 2, 3, 4]"), "wrong array length of Points: 4 instead of 3"},
        {"bad element", CurveText("Points", "[1, 65536, 3]"), "value out of range for Points[1]"},
        {"u16 above range", CurveText("Count", "65536"), "value out of range for Count"},
        {"u16 below range", CurveText("Count", "-1"), "value out of range for Count"},
        {"u16 in a string above range", CurveText("Count", R"("65536")"), "value out of range for Count"},
        {"i16 below range", CurveText("Cal", R"({"Low": -32769, "High": 0})"),
         "value out of range for Cal.Low"},
        {"huge integer", CurveText("Count", "123456789012345678901234"), "wrong kind of value for Count"},
        {"float in an integer field", CurveText("Count", "1.5"), "wrong kind of value for Count"},
        {"whole float in an integer field", CurveText("Count", "2.0"), "wrong kind of value for Count"},
        {"text in an integer field", CurveText("Count", R"("12a")"), "wrong kind of value for Count"},
        {"null in an integer field", CurveText("Count", "null"), "wrong kind of value for Count"},
        {"2 in a boolean", CurveText("Flag", "2"), "value out of range for Flag"},
        {"-1 in a boolean", CurveText("Flag", "-1"), "value out of range for Flag"},
        {"null in a float field", CurveText("Gain", "null"), "wrong kind of value for Gain"},
        {"string in a float field", CurveText("Gain", R"("1.5")"), "wrong kind of value for Gain"},
        {"float beyond single range", CurveText("Gain", "1e39"), "value out of range for Gain"},
        {"object in a string field", CurveText("Name", "{}"), "wrong kind of value for Name"},
        {"array in a string field", CurveText("Name", "[]"), "wrong kind of value for Name"},
        {"number for an array", CurveText("Points", "3"), "Points is not an array"},
        {"number for a variable array", CurveText("Extra", "3"), "Extra is not an array"},
        {"bad element in a variable array", CurveText("Extra", "[1, 40000]"),
         "value out of range for Extra[1]"},
        {"array for a nested record", CurveText("Cal", "[1, 2]"), "Cal is not an object"},
        {"not an object", "[1, 2, 3]", "not a JSON object"},
        {"a bare number", "12", "not a JSON object"},
        {"empty text", "", ""},
        {"unparsable", "{\"Count\": 1,", ""},
        {"garbage", "hello", ""},
    };
    // Every case starts from a fresh Untouched(), so one refused read cannot mask another.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TCurve curve = Untouched();
        QString error;
        EXPECT_FALSE(Trec4Json<TCurve>::J2Rec(c.text, curve, &error));
        // The all-or-nothing rule: after a refusal no field may differ, not even those read before
        // the error.
        EXPECT_TRUE(RecordTestKit::Same(curve, Untouched()));
        if (c.error.isEmpty()) {
            EXPECT_TRUE(error.startsWith(QStringLiteral("invalid JSON text: "))) << error.toStdString();
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

// check is a plain function pointer, which the captureless lambdas in the table convert to.
struct TAcceptCase
{
    const char *what;
    QString text;
    void (*check)(const TCurve &);
};

TEST(BrixJsonRead, LenientAcceptances)
{
    // Beyond plain JSON the reader accepts several things. Integers and "true" may come as
    // strings, 0 and 1 work as booleans, and true counts as 1 in an integer field. Scalars are
    // taken as their text in string fields. Null or a missing key resets a string or a variable
    // array to empty instead of keeping "kept" or {5}. Keys match case-sensitively, the later
    // duplicate wins, and text after the first object is ignored.
    const std::vector<TAcceptCase> cases = {
        {"u16 at both ends", CurveText("Points", "[0, 0, 65535]"),
         [](const TCurve &c) { EXPECT_EQ(c.Points[2], 65535); }},
        {"integer in a string", CurveText("Count", R"("1234")"),
         [](const TCurve &c) { EXPECT_EQ(c.Count, 1234); }},
        {"negative integer in a string", CurveText("Cal", R"({"Low": "-12", "High": "0"})"),
         [](const TCurve &c) { EXPECT_EQ(c.Cal.Low, -12); }},
        {"boolean in a string", CurveText("Flag", R"("true")"), [](const TCurve &c) { EXPECT_TRUE(c.Flag); }},
        {"1 in a boolean", CurveText("Flag", "1"), [](const TCurve &c) { EXPECT_TRUE(c.Flag); }},
        {"true in an integer field", CurveText("Count", "true"),
         [](const TCurve &c) { EXPECT_EQ(c.Count, 1); }},
        {"integer in a float field", CurveText("Gain", "3"),
         [](const TCurve &c) { EXPECT_EQ(c.Gain, 3.0f); }},
        {"exponent in a float field", CurveText("Gain", "1e-07"),
         [](const TCurve &c) { EXPECT_EQ(c.Gain, 1e-7f); }},
        {"number in a string field", CurveText("Name", "42"),
         [](const TCurve &c) { EXPECT_EQ(c.Name, QStringLiteral("42")); }},
        {"float in a string field", CurveText("Name", "0.5"),
         [](const TCurve &c) { EXPECT_EQ(c.Name, QStringLiteral("0.5")); }},
        {"boolean in a string field", CurveText("Name", "false"),
         [](const TCurve &c) { EXPECT_EQ(c.Name, QStringLiteral("false")); }},
        {"null string", CurveText("Name", "null"), [](const TCurve &c) { EXPECT_TRUE(c.Name.isEmpty()); }},
        {"missing string", CurveText("Name", "<drop>"),
         [](const TCurve &c) { EXPECT_TRUE(c.Name.isEmpty()); }},
        {"null variable array", CurveText("Extra", "null"),
         [](const TCurve &c) { EXPECT_TRUE(c.Extra.empty()); }},
        {"missing variable array", CurveText("Extra", "<drop>"),
         [](const TCurve &c) { EXPECT_TRUE(c.Extra.empty()); }},
        {"unknown keys ignored", CurveText("Name", R"("x", "name": 5, "Other": [1, {}])"),
         [](const TCurve &c) { EXPECT_EQ(c.Name, QStringLiteral("x")); }},
        {"duplicate key, later wins", CurveText("Count", R"(1, "Count": 2)"),
         [](const TCurve &c) { EXPECT_EQ(c.Count, 2); }},
        {"duplicate nested key, later wins", CurveText("Cal", R"({"Low": 1, "High": 2, "Low": 3})"),
         [](const TCurve &c) { EXPECT_EQ(c.Cal.Low, 3); }},
        {"trailing text ignored", CurveText() + QStringLiteral(" trailing {garbage"),
         [](const TCurve &c) { EXPECT_EQ(c.Count, 65535); }},
        {"second value ignored", CurveText() + QStringLiteral("{\"Count\": 1}"),
         [](const TCurve &c) { EXPECT_EQ(c.Count, 65535); }},
        {"escaped and non-ASCII strings", CurveText("Name", "\"\\u00e9\\/\\ud83d\\ude00\""),
         [](const TCurve &c) { EXPECT_EQ(c.Name, QString::fromUtf8("\xC3\xA9/\xF0\x9F\x98\x80")); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TCurve curve = Untouched();
        QString error;
        // An ASSERT here stops the whole loop at the first refused case; the trace names which
        // one.
        ASSERT_TRUE(Trec4Json<TCurve>::J2Rec(c.text, curve, &error)) << error.toStdString();
        c.check(curve);
    }
}

TEST(BrixJsonRead, DeepNestingIsRefusedWithoutHarm)
{
    // 100000 nested arrays; the reader refuses them with a depth error and leaves the record as it
    // was.
    const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
    TCurve curve = Untouched();
    QString error;
    EXPECT_FALSE(Trec4Json<TCurve>::J2Rec(deep, curve, &error));
    EXPECT_EQ(error, QStringLiteral("invalid JSON text: nesting too deep"));
    EXPECT_TRUE(RecordTestKit::Same(curve, Untouched()));
}

} // namespace
