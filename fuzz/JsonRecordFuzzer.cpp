// Profile and preset files as JSON text: any text read into the records those files hold and into a
// record with every kind of field (strings, variable arrays, nested records, every integer width).
// A refused text leaves the record as it was; an accepted one must come back unchanged through the
// text the writer makes of it, or a saved profile would load differently from what was saved.

#include "FuzzSupport.h"

#include "accessories/ShapingRecords.h"
#include "core/BrixJson.h"
#include "support/RecordTestKit.h"
#include "wheelbase/WheelBaseRecords.h"

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

enum class TFuzzMode : std::int8_t
{
    fmOff = 0,
    fmOn = 1,
};

struct TFuzzPoint
{
    std::int16_t X{};
    std::uint32_t Y{};
    bool Set{};
};
XQZ_DESCRIBE_RECORD(TFuzzPoint, (X, Y, Set));

struct TFuzzPreset
{
    QString Name;
    std::string Author;
    std::vector<std::int32_t> Values;
    std::vector<TFuzzPoint> Points;
    std::vector<QString> Tags;
    std::vector<std::vector<std::uint8_t>> Rows;
    std::array<std::uint8_t, 3> Bytes{};
    std::array<TCalibrationReport, 2> Ranges{};
    float Gain{};
    double Scale{};
    bool Enabled{};
    TFuzzMode Mode{};
    std::int8_t Small{};
    std::int64_t Big{};
    std::uint64_t UBig{};
};
XQZ_DESCRIBE_RECORD(TFuzzPreset, (Name, Author, Values, Points, Tags, Rows, Bytes, Ranges, Gain, Scale,
                                  Enabled, Mode, Small, Big, UBig));

// Equal as the JSON text can tell: a float by value, a double by the 15 significant digits the
// writer keeps. Zero has no sign on the way back: "-0" reads as the integer 0.
template <class T> bool SameInText(const T &a, const T &b)
{
    if constexpr (std::is_same_v<T, double>) {
        return a == b || BrixJsonDetail::FloatText(a) == BrixJsonDetail::FloatText(b);
    } else if constexpr (FixedArrayField<T> || VarArrayField<T>) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!SameInText(a[i], b[i]))
                return false;
        return true;
    } else if constexpr (DescribedRecord<T>) {
        bool same = true;
        boost::mp11::mp_for_each<RecordMembers<T>>(
            [&](auto D) { same = same && SameInText(a.*D.pointer, b.*D.pointer); });
        return same;
    } else {
        return a == b;
    }
}

template <class T> void CheckRecord(const QString &Text)
{
    // Every field holds a value of its own, so a field written on a refused read shows.
    static const T untouched = RecordTestKit::Distinct<T>();
    T rec = untouched;
    QString error;
    if (!Trec4Json<T>::J2Rec(Text, rec, &error)) {
        XQZ_FUZZ_CHECK(RecordTestKit::Same(rec, untouched), "a refused text changed the record");
        XQZ_FUZZ_CHECK(!error.isEmpty(), "a refused text gave no reason");
        return;
    }
    const QString written = Trec4Json<T>::Rec2J(rec);
    T again = untouched;
    if (!Trec4Json<T>::J2Rec(written, again, &error)) {
        std::fprintf(stderr, "refused: %s\n%s\n", qPrintable(error), qPrintable(written));
        XQZ_FUZZ_CHECK(false, "the writer's own text does not read back");
    }
    if (!SameInText(again, rec)) {
        std::fprintf(stderr, "%s\nread back as\n%s\n", qPrintable(written),
                     qPrintable(Trec4Json<T>::Rec2J(again)));
        XQZ_FUZZ_CHECK(false, "the record changed on its way through its own text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    CheckRecord<TShapingConfig>(text);
    CheckRecord<TWheelBaseConfig>(text);
    CheckRecord<TUserEffectConfig>(text);
    CheckRecord<TFuzzPreset>(text);
    return 0;
}
