// Device records from the bytes of a report, at any length. A short buffer is refused and leaves the
// record as it was; a long enough one gives a record whose own wire image reads back as the same
// record (bools come back as 0 or 1, alignment gaps as 0: after one pass the image no longer moves).

#include "FuzzSupport.h"

#include "accessories/PedalRecords.h"
#include "accessories/PinRecords.h"
#include "accessories/ShapingRecords.h"
#include "accessories/ShifterRecords.h"
#include "core/WireCodec.h"
#include "support/RecordTestKit.h"
#include "telemetry/TelemetryReport.h"
#include "wheelbase/WheelBaseRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

template <class T> void CheckRecord(std::span<const std::uint8_t> Bytes)
{
    static const T untouched = RecordTestKit::Distinct<T>();
    T rec = untouched;
    const bool decoded = DecodeWire(Bytes, rec);
    XQZ_FUZZ_CHECK(decoded == (Bytes.size() >= WireSize<T>()), "a record decoded from the wrong length");
    if (!decoded) {
        XQZ_FUZZ_CHECK(RecordTestKit::Same(rec, untouched), "a refused buffer changed the record");
        return;
    }
    const std::vector<std::uint8_t> image = EncodeWire(rec);
    XQZ_FUZZ_CHECK(image.size() == WireSize<T>(), "an image of the wrong size");
    T again = untouched;
    XQZ_FUZZ_CHECK(DecodeWire(image, again), "the record's own image was refused");
    XQZ_FUZZ_CHECK(RecordTestKit::Same(again, rec), "the record changed through its own image");
    XQZ_FUZZ_CHECK(EncodeWire(again) == image, "the image changed on a second pass");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const std::span<const std::uint8_t> bytes(Data, Size);
    CheckRecord<TShapingConfig>(bytes);
    CheckRecord<TWheelBaseConfig>(bytes);
    CheckRecord<TUserEffectConfig>(bytes);
    CheckRecord<TMotorConfig>(bytes);
    CheckRecord<TShifterConfig>(bytes);
    // The accessories' smaller replies: the shifter's button word, the pedals' axis switches, dead
    // zones and calibration values, and the adapter board's pin record.
    CheckRecord<TShifterReport>(bytes);
    CheckRecord<TAxesState>(bytes);
    CheckRecord<TDeadZone>(bytes);
    CheckRecord<TPedalCalibrationValue>(bytes);
    CheckRecord<TPinData>(bytes);
    CheckRecord<TmHidReport>(bytes);
    return 0;
}
