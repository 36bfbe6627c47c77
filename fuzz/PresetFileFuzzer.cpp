// Curve preset files as they come from the disk: any bytes decoded (a byte-order mark chooses the
// encoding), brought to the current keys and read into a shaping record, as loading a user preset
// does.
//
// Beyond "no crash": a refused file leaves the record as it was; an accepted one has its curve
// back unchanged when written out and read again (what a preset that is loaded and saved again
// keeps): its own initial range stands after the one the migration puts in, so it is the one read.

#include "FuzzSupport.h"

#include "accessories/CurvePresets.h"
#include "accessories/ShapingRecords.h"
#include "core/BrixJson.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

bool SameRecord(const TShapingConfig &A, const TShapingConfig &B)
{
    return A.CalRpt.AxisMin == B.CalRpt.AxisMin && A.CalRpt.AxisMax == B.CalRpt.AxisMax &&
           A.TravelRanges == B.TravelRanges && A.RBuf_Count == B.RBuf_Count &&
           A.InitAxisMin == B.InitAxisMin && A.InitAxisMax == B.InitAxisMax;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    EnsureCoreApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const QString text = TCurvePresets::DecodePresetBytes(bytes);

    TShapingConfig sentinel;
    sentinel.CalRpt = {0xA5A5, 0x5A5A};
    sentinel.TravelRanges.fill(0x1234);
    sentinel.RBuf_Count = 7;
    TShapingConfig record = sentinel;
    if (!TCurvePresets::ParsePresetText(text, record)) {
        XQZ_FUZZ_CHECK(SameRecord(record, sentinel), "a refused preset changed the record");
        return 0;
    }
    const QString written = Trec4Json<TShapingConfig>::Rec2J(record);
    TShapingConfig again = sentinel;
    XQZ_FUZZ_CHECK(TCurvePresets::ParsePresetText(written, again), "a written preset does not read back");
    XQZ_FUZZ_CHECK(SameRecord(again, record), "a preset changed on its way through the writer");
    return 0;
}
