#pragma once
// Pieces for driving the Pedal and Handbrake pages without a device link: a page host that records
// the queue steps and detail texts, stand-alone device objects, and reply reports built by hand.

#include "accessories/AccessoryPageHost.h"
#include "core/Consts.h"
#include "device/Device.h"
#include "device/HidBackend.h"
#include "device/HidDevice.h"
#include "device/Sampler.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace PageTestKit {

using Bytes = std::vector<std::uint8_t>;

// The program's shared device records, bars and flags as at start.
inline void ResetSharedState()
{
    Closing = false;
    Suspended = false;
    QuietSend = false;
    CaptureRecvPkts = false;
    QueueDelayMs = 500;
    for (TvDevice *record :
         {&WheelBaseDev, &ShifterDev, &PedalDev, &HandbrakeDev, &AdapterDev, &DataDevice}) {
        record->HidDev = nullptr;
        record->Calibrating = false;
        record->VersionString = NoVersionText;
        InitDevice(*record, record->DeviceType, nullptr, 30);
    }
    for (TBarContainer *bar : {&PedalRXBar, &PedalRYBar, &PedalRZBar, &PedalZBar, &HandbrakeBar}) {
        bar->PrevPos = 0xFFFF;
        bar->Tmp = 0;
        bar->Output = 0;
        InitSampler(bar->Sampler, 30);
    }
}

class RecordingPageHost : public IAccessoryPageHost
{
public:
    int Page = 0;
    // (reply identifier, device code) of each queue step.
    std::vector<std::pair<int, int>> QueueSteps;
    QStringList DetailTexts;

    int ShownPage() const override { return Page; }
    void SendQueue(TvDevice &, std::uint8_t ReplyID, std::uint8_t DeviceCode) override
    {
        QueueSteps.emplace_back(ReplyID, DeviceCode);
    }
    void SetDetailText(const QString &Text) override { DetailTexts << Text; }
    void ShowBalloon(QWidget *, const QString &Title, int) override { Balloons << Title; }
    QStringList Balloons;
};

// A device object of the given identifiers that no controller serves (reports are handed to the
// page directly).
inline std::unique_ptr<THidDevice> StandAloneDevice(std::uint16_t ProductID,
                                                    const QString &Path = QStringLiteral("/sim/1"))
{
    THidDeviceInfo info;
    info.DevicePath = Path;
    info.VendorID = 0x0483;
    info.ProductID = ProductID;
    info.ProductName = QStringLiteral("Test device");
    info.OutputReportByteLength = 64;
    info.InputReportByteLength = 64;
    info.HasReadWriteAccess = true;
    return std::make_unique<THidDevice>(info);
}

// The data of a reply report (after the report identifier): type, echoed identifier, payload.
inline Bytes ReplyData(std::uint8_t Type, std::uint8_t ID, const Bytes &Payload)
{
    Bytes data(2 + Payload.size());
    data[0] = Type;
    data[1] = ID;
    std::copy(Payload.begin(), Payload.end(), data.begin() + 2);
    return data;
}

inline void PutLE16(Bytes &Out, std::uint16_t Value)
{
    Out.push_back(static_cast<std::uint8_t>(Value & 0xFF));
    Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

inline void PutLE32(Bytes &Out, std::int32_t Value)
{
    const auto bits = static_cast<std::uint32_t>(Value);
    for (int i = 0; i < 4; ++i)
        Out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// A shaping record's 52 payload bytes: calibrated range, 21 points, read-buffer size, initial
// range, each little-endian.
inline Bytes ShapingPayload(std::uint16_t AxisMin, std::uint16_t AxisMax,
                            const std::vector<std::uint16_t> &Points, std::uint16_t RBuf,
                            std::uint16_t InitMin, std::uint16_t InitMax)
{
    Bytes out;
    PutLE16(out, AxisMin);
    PutLE16(out, AxisMax);
    for (std::size_t i = 0; i < 21; ++i)
        PutLE16(out, i < Points.size() ? Points[i] : 0);
    PutLE16(out, RBuf);
    PutLE16(out, InitMin);
    PutLE16(out, InitMax);
    return out;
}

} // namespace PageTestKit
