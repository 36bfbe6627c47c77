#pragma once
// The wheel base's report handler (the main window's HandleWheelBaseReport): the live input report
// (axes, wheel picture, diagnostics read-out) and every reply. A reply is handled only while its
// request identifier is pending in WheelBaseDev's RequestQ, or when it is 255 (the wheel base's
// unsolicited diagnostics); it is decoded by its type, shown on the Base, Hardware, Preferences or
// diagnostics page, optionally written to the debug log, and then acknowledged (255 never).
//
// Start-up synchronisation: a wheel base's arrival sets WheelBaseConnecting and asks for the
// firmware version (RequestWheelFirmwareVersion here). The version reply loads the active profile
// ("Load-" + slot, then the slot's three records) and asks for the joystick ranges and the motor
// settings; the acknowledgement of the last of the slot's three records writes the page back to
// the wheel base (the send routines' profile-load write-back, installed here). WheelBaseConnecting
// ends once the replies to all of these requests (seven with the version's) have been handled:
// until then the router passes the wheel base's replies whatever page is shown, so a reply that
// comes last is not lost on another page (a profile load would then never complete).
//
// Reply layout: report 0x41's data bytes are [s bytes] type, request identifier, payload, where s
// (ReplyOffset) is 1 for old firmware that has a second interface (DataDevice holds it, or the
// setting Base/IntfNum is 2) and 0 otherwise. A report shorter than what its type needs is dropped
// and counted (ShortReportCount), never read past its end, and not acknowledged.
//
// GUI thread only. Handling may wait (the end of a hardware save pumps messages), so it re-enters
// itself; nothing here keeps state across such a wait but the save's own.

#include "wheelbase/WheelBaseReplyHost.h"
#include "wheelbase/WheelBaseView.h"

#include <QString>

#include <cstdint>
#include <set>
#include <span>

class THidDevice;
class TWheelBaseProfiles;
class TWheelBaseSave;

class TWheelBaseDispatcher
{
public:
    static constexpr std::uint8_t InputReportID = 1;
    static constexpr std::uint8_t ReplyReportID = 0x41;
    // Replies the wheel base sends of its own accord: handled, never acknowledged or counted.
    static constexpr std::uint8_t UnsolicitedID = 255;
    // The identifier whose handled reply may end a hardware save.
    static constexpr std::uint8_t SaveReplyID = 254;
    // The input report's axes end at data byte 27.
    static constexpr std::uint16_t InputReportSize = 28;
    // The wheel position of the input report runs over this range either way.
    static constexpr int WheelPositionRange = 100000;

    // Installs the profile-load write-back of View (removed again by the destructor). Everything
    // given must outlive the dispatcher.
    TWheelBaseDispatcher(IWheelBaseView &View, IWheelBaseReplyHost &Host, TWheelBaseProfiles &Profiles,
                         TWheelBaseSave &Save);
    ~TWheelBaseDispatcher();
    TWheelBaseDispatcher(const TWheelBaseDispatcher &) = delete;
    TWheelBaseDispatcher &operator=(const TWheelBaseDispatcher &) = delete;

    // One report of the wheel base: report 1 (AsReply false) or a reply passed as 0x41 (AsReply
    // true). Data holds the Size bytes after the report identifier.
    void HandleWheelBaseReport(THidDevice *Device, std::uint8_t ReportID, const std::uint8_t *Data,
                               std::uint16_t Size, bool AsReply);

    // A new connection to the wheel base: the start-up count starts again from 0, the connection
    // awaits the version and knows no force-feedback rate yet, then "RFWVer" goes out twice
    // (target 255, then 0).
    void RequestWheelFirmwareVersion();

    // Turns the wheel picture to the input report's Position (-100000..100000) mapped onto
    // -(SteeringAngle div 2)..(SteeringAngle div 2) degrees, unless that is the angle drawn last.
    void DoWheelRotation(int Position, int SteeringAngle);

    // The bytes before a reply's type: 1 with old firmware's second interface, else 0. Reads the
    // setting Base/IntfNum.
    static int ReplyOffset(bool AsReply);

    // Handled replies of the running connection so far (0 once it ended).
    int AckCount() const { return FAckCount; }
    // Request identifiers of the start-up whose replies the running connection still awaits.
    const std::set<std::uint8_t> &AwaitedStartUpReplies() const { return FAwaited; }
    // A motor reply of the wheel base bound now told its force-feedback rate during its present
    // connection (the Hardware page's "Refresh Rate" shows what it runs at). Until then that list
    // holds a rate that was not read from this wheel base: the list's start value, another wheel
    // base's, or this one's before it was unplugged.
    bool FFBRateRead() const;
    // The wheel base left: the rate read from it no longer holds.
    void ForgetFFBRate() { FRateFrom = nullptr; }
    // The wheel angle drawn last, in degrees.
    int PrevWheelPos() const { return FPrevWheelPos; }
    // The Preferences dialog waits for the general configuration (its reply clears it).
    bool GeneralConfigPending() const { return FGeneralConfigPending; }
    void SetGeneralConfigPending(bool Value) { FGeneralConfigPending = Value; }
    // Decoded records go to the debug log as JSON (mirror of Debug/LogToFile).
    bool DebugLogToFile() const { return FDebugLogToFile; }
    void SetDebugLogToFile(bool Value) { FDebugLogToFile = Value; }
    // Reports dropped because they were too short for what they carry.
    std::uint64_t ShortReportCount() const { return FShortReports; }

private:
    void HandleInputReport(std::span<const std::uint8_t> Data);
    void HandleReply(THidDevice *Device, std::span<const std::uint8_t> Data, bool AsReply);
    // Shows one reply (its payload complete). Offset is the reply's s.
    void Dispatch(std::uint8_t Type, std::span<const std::uint8_t> Data, int Offset);
    void VersionReply(std::span<const std::uint8_t> Payload);
    void JoystickReply(std::span<const std::uint8_t> Payload);
    void EncoderReply(std::span<const std::uint8_t> Payload);
    void PWMReply(std::span<const std::uint8_t> Payload);
    void CalculatedReply(std::span<const std::uint8_t> Payload);
    void BiquadReply(std::span<const std::uint8_t> Payload);
    void ForcesReply(std::span<const std::uint8_t> Payload);
    void CountShortReport(const QString &What, std::size_t Size, std::size_t Needed);

    IWheelBaseView &FView;
    IWheelBaseReplyHost &FHost;
    TWheelBaseProfiles &FProfiles;
    TWheelBaseSave &FSave;
    int FAckCount = 0;
    std::set<std::uint8_t> FAwaited;
    int FPrevWheelPos = 0;
    bool FGeneralConfigPending = false;
    bool FDebugLogToFile = false;
    // The wheel base whose motor reply told the rate (bound when the reply came); null: none.
    const THidDevice *FRateFrom = nullptr;
    std::uint64_t FShortReports = 0;
    // When the last short report was logged (one line a second at most).
    qint64 FShortLoggedAt = 0;
    bool FShortLogged = false;
};
