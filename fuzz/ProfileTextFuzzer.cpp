// A user profile's files as a load reads them: any bytes, decoded by their byte-order mark (or as
// 8-bit text without one), the key names of earlier versions migrated, then read into the base
// configuration ("wheelbase.json") and the user effects ("usereffects.json").
//
// Properties:
//   - a text that reads gives a record that the program's own file of it reads back unchanged:
//     its migration must leave the current key names alone;
//   - the encoding does not change the outcome: the same text in UTF-16 of either byte order,
//     with its mark, reads as the original bytes did.

#include "FuzzSupport.h"

#include "core/BrixJson.h"
#include "core/Functions.h"
#include "support/RecordTestKit.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <type_traits>

namespace {

// Equal as a saved file can tell: a float by value (the text has no sign for zero).
template <class T> bool SameValue(const T &a, const T &b)
{
    if constexpr (std::is_floating_point_v<T>) {
        return a == b || (a != a && b != b);
    } else if constexpr (FixedArrayField<T> || VarArrayField<T>) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!SameValue(a[i], b[i]))
                return false;
        return true;
    } else if constexpr (DescribedRecord<T>) {
        bool same = true;
        boost::mp11::mp_for_each<RecordMembers<T>>(
            [&](auto D) { same = same && SameValue(a.*D.pointer, b.*D.pointer); });
        return same;
    } else {
        return a == b;
    }
}

QByteArray Utf16WithMark(const QString &Text, QStringConverter::Encoding Encoding)
{
    QStringEncoder encoder(Encoding, QStringConverter::Flag::WriteBom);
    return encoder.encode(Text);
}

template <class T> void CheckFile(const QByteArray &Bytes)
{
    static const T untouched = RecordTestKit::Distinct<T>();
    T record = untouched;
    QString error;
    const bool read = TWheelBaseProfiles::ReadProfileRecord(Bytes, record, &error);
    if (!read) {
        XQZ_FUZZ_CHECK(RecordTestKit::Same(record, untouched), "a refused file changed the record");
        XQZ_FUZZ_CHECK(!error.isEmpty(), "a refused file gave no reason");
    }

    // The same text, marked as UTF-16.
    const QString text = TWheelBaseProfiles::DecodeProfileText(Bytes);
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        T other = untouched;
        const bool otherRead = TWheelBaseProfiles::ReadProfileRecord(Utf16WithMark(text, encoding), other);
        XQZ_FUZZ_CHECK(otherRead == read, "the same text reads differently in UTF-16");
        XQZ_FUZZ_CHECK(RecordTestKit::Same(other, record), "the same text gives another record in UTF-16");
    }
    if (!read)
        return;

    // Saved as the program saves a profile, and loaded again.
    const QByteArray saved = Trec4Json<T>::Rec2J(record).toLocal8Bit();
    T again = untouched;
    if (!TWheelBaseProfiles::ReadProfileRecord(saved, again, &error)) {
        std::fprintf(stderr, "refused: %s\n%s\n", qPrintable(error), saved.constData());
        XQZ_FUZZ_CHECK(false, "a saved profile does not load");
    }
    if (!SameValue(again, record)) {
        std::fprintf(stderr, "%s\nloads as\n%s\n", saved.constData(), qPrintable(Trec4Json<T>::Rec2J(again)));
        XQZ_FUZZ_CHECK(false, "a saved profile loads as something else");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    CheckFile<TWheelBaseConfig>(bytes);
    CheckFile<TUserEffectConfig>(bytes);
    return 0;
}
