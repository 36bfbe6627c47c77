#pragma once
// The test's end of a simulated device: plugs a model into a manual-delivery backend and opens a
// read and a write handle on it as the HID controller would, writes reports padded to the output
// length, and reads what the device sent once the test hands it over.

#include "device/Command.h"
#include "device/sim/SimHidBackend.h"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// "14 0C 0B" -> {0x14, 0x0C, 0x0B}.
inline Bytes Hex(const std::string &text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    return bytes;
}

// A configuration write as the host builds it (its own builder and checksum table); empty, and a
// failure, when it cannot be built.
inline Bytes WriteReport(std::uint8_t profile, std::uint8_t requestType, std::uint8_t obj,
                         const Bytes &payload)
{
    const std::optional<TCommand> command = BuildWriteCommand(profile, requestType, obj, payload);
    EXPECT_TRUE(command.has_value());
    if (!command)
        return {};
    const auto view = command->View();
    return {view.begin(), view.end()};
}

// The bytes followed by zeros up to length.
inline Bytes Padded(Bytes bytes, std::size_t length = 64)
{
    if (bytes.size() < length)
        bytes.resize(length, 0);
    return bytes;
}

// count bytes from position from.
inline Bytes Slice(const Bytes &bytes, std::size_t from, std::size_t count)
{
    if (from + count > bytes.size())
        return {};
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

inline std::uint16_t LE16(const Bytes &bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

inline std::uint32_t LE32(const Bytes &bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes.at(at)) | static_cast<std::uint32_t>(bytes.at(at + 1)) << 8 |
           static_cast<std::uint32_t>(bytes.at(at + 2)) << 16 |
           static_cast<std::uint32_t>(bytes.at(at + 3)) << 24;
}

class TSimLink
{
public:
    TSimLink(TSimHidBackend &backend, std::shared_ptr<ISimDevice> model) : FBackend(backend)
    {
        FPath = FBackend.AddDevice(std::move(model));
        Open();
    }

    const QString &Path() const { return FPath; }

    // The entry of the device in the backend's enumeration, inspected; empty path when absent.
    THidDeviceInfo Info() const
    {
        for (THidDeviceInfo info : FBackend.Enumerate()) {
            if (info.DevicePath != FPath)
                continue;
            QString error;
            FBackend.Inspect(info, error);
            return info;
        }
        return {};
    }

    // (Re)opens both handles, as a fresh check-out does; false when the device refuses.
    bool Open()
    {
        FReader.reset();
        FWriter.reset();
        const THidDeviceInfo info = Info();
        QString error;
        FReader = FBackend.Open(info, THidOpenMode::Read, error);
        FWriter = FBackend.Open(info, THidOpenMode::Write, error);
        return FReader && FWriter;
    }

    // Follows the device to the path it came back under (after a restart).
    void Follow(const QString &path)
    {
        FPath = path;
        Open();
    }

    // Writes one output report at the device's output length. Returns the handle's result.
    int Write(const Bytes &report, std::size_t outputLength = 64)
    {
        if (!FWriter)
            return -1;
        const Bytes padded = Padded(report, outputLength);
        return FWriter->Write(padded.data(), padded.size());
    }

    // Hands over what the device sent so far and reads all of it.
    std::vector<Bytes> Received()
    {
        FBackend.DeliverInput();
        std::vector<Bytes> reports;
        if (!FReader)
            return reports;
        for (;;) {
            Bytes buffer(256);
            const int count = FReader->Read(buffer.data(), buffer.size(), 0);
            if (count <= 0)
                break;
            buffer.resize(static_cast<std::size_t>(count));
            reports.push_back(std::move(buffer));
        }
        return reports;
    }

    // Received reports with the given identifier (0x41 replies, 1 live input).
    std::vector<Bytes> Received(std::uint8_t reportID)
    {
        std::vector<Bytes> matching;
        for (Bytes &report : Received()) {
            if (!report.empty() && report[0] == reportID)
                matching.push_back(std::move(report));
        }
        return matching;
    }

    std::vector<Bytes> Replies() { return Received(0x41); }

    // Writes the report and answers the replies it brought.
    std::vector<Bytes> Ask(const Bytes &report)
    {
        Write(report);
        return Replies();
    }

private:
    TSimHidBackend &FBackend;
    QString FPath;
    std::unique_ptr<IHidHandle> FReader;
    std::unique_ptr<IHidHandle> FWriter;
};
