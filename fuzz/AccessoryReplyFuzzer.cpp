// The shifter and adapter pages' report handling: the input is a run of reports of any length and
// content, each handed to one of the two pages as the router hands them, with no device bound.
//
// Beyond "no crash" (and no read past a report: each one lives in a buffer of exactly its length):
// - the shifter's grid lines stay on the grid, the knob's marker within 0..GridSize - 15;
// - the adapter's pin record is the last whole configuration reply's 48 bytes (all 0 before one);
// - a reply never runs a queue step unless it was whole.
//
// Input (bytes, front to back; a report cut short by the end of the input is handed over as it is):
//   report = op byte (bit 0: adapter, else shifter; bit 1: report 1, else 0x41), length byte, data.

#include "FuzzSupport.h"

#include "accessories/AccessoryPageHost.h"
#include "accessories/FrameAdapter.h"
#include "accessories/FrameShifter.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/Pages.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Fontconfig keeps its caches for the life of the process, out of the leak checker's reach: the
// first text laid out on a page would be reported as leaked.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace {

class TQuietHost final : public IAccessoryPageHost
{
public:
    int ShownPage() const override { return Page; }
    void SendQueue(TvDevice &, std::uint8_t, std::uint8_t) override { ++QueueSteps; }
    void SetDetailText(const QString &) override {}
    void ShowBalloon(QWidget *, const QString &, int) override {}
    int Page = pgShifter;
    int QueueSteps = 0;
};

void EnsureWidgetApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "xqz-fuzz";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    EnsureWidgetApplication();
    Closing = false;
    Suspended = false;
    ShifterDev.HidDev = nullptr;
    AdapterDev.HidDev = nullptr;
    ShifterDev.Calibrating = false;
    ShifterDev.RequestQ.Clear();
    TQuietHost host;
    auto shifter = std::make_unique<TFrameShifter>(host);
    auto adapter = std::make_unique<TFrameAdapter>(host);
    TPinData expected;

    std::size_t at = 0;
    while (at < Size) {
        const std::uint8_t op = Data[at++];
        const std::size_t length = at < Size ? Data[at++] : 0;
        const std::size_t available = std::min(length, Size - at);
        // A buffer of exactly the report's length, so a read past it is caught.
        std::vector<std::uint8_t> report(Data + at, Data + at + available);
        at += available;
        const std::uint8_t id = (op & 2) != 0 ? 1 : 0x41;
        const auto size = static_cast<std::uint16_t>(report.size());
        const int stepsBefore = host.QueueSteps;
        if ((op & 1) != 0) {
            host.Page = pgAdapter;
            adapter->HandleAdapterReport(nullptr, id, report.empty() ? nullptr : report.data(), size);
            if (id == 0x41 && size >= 2 + 48 && report[0] == 1)
                std::memcpy(expected.Pins.data(), report.data() + 2, 48);
            XQZ_FUZZ_CHECK(adapter->PinData().Pins == expected.Pins,
                           "the pin record is not the last whole reply");
            if (host.QueueSteps != stepsBefore)
                XQZ_FUZZ_CHECK(id == 0x41 && size >= 6 && report[0] <= 1,
                               "a queue step for a report that was not whole");
        } else {
            host.Page = pgShifter;
            shifter->HandleShifterReport(nullptr, id, report.empty() ? nullptr : report.data(), size);
            const int l = shifter->GridSize();
            for (int line = 0; line < TFrameShifter::LineCount; ++line) {
                const QWidget *widget = shifter->Line(static_cast<TFrameShifter::TLine>(line));
                const int pos = line < TFrameShifter::lnY1 ? widget->x() : widget->y();
                XQZ_FUZZ_CHECK(pos >= 0 && pos <= l, "a grid line off the grid");
            }
            const QPoint p = shifter->ShifterCurPosOnGrid();
            XQZ_FUZZ_CHECK(p.x() >= 0 && p.x() <= l - 15 && p.y() >= 0 && p.y() <= l - 15,
                           "the marker off the grid");
            if (host.QueueSteps != stepsBefore)
                XQZ_FUZZ_CHECK(id == 0x41 && size >= 6, "a queue step for a report that was not whole");
        }
    }
    return 0;
}
