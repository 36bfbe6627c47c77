// Device profile slots and user profile files: names in the settings, loads and saves as the wheel
// base receives them, the profile folders with their renumbering, and the files of earlier
// versions.
#include "wheelbase/WheelBaseProfiles.h"

#include "FakeWheelBaseView.h"
#include "WheelBaseRig.h"
#include "core/BrixJson.h"
#include "support/FakeDialogs.h"
#include "support/FileReplacements.h"
#include "support/PostedLogRecorder.h"
#include "support/QtPrinters.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseRecords.h"
#include "wheelbase/WheelBaseViewRecords.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringEncoder>

#include <functional>
#include <vector>

namespace {

using namespace WheelBaseRig;

// The two files of a user profile as an earlier version wrote them.
const char *const kOldWheelBase = R"({
 "qFactor": 0.5,
 "peakGain": 3,
 "steeringAngle": 540,
 "stopForce": 1000,
 "minForce": 11,
 "overAllFilter": 12,
 "damperFilter": 13,
 "inertiaFilter": 14,
 "frictionFilter": 15,
 "totalForceGain": 5000,
 "constantGain": 100,
 "rampGain": 200,
 "squareGain": 300,
 "sineGain": 400,
 "triangleGain": 500,
 "sawtoothUpGain": 600,
 "sawtoothDownGain": 700,
 "springGain": 800,
 "damperGain": 900,
 "inertiaGain": 1000,
 "frictionGain": 1100,
 "enableTelemetryFfb": true,
 "maxForce": 9000,
 "reverseForce": true
})";

// The matching user-effect file of that earlier form, with the e-prefixed keys that
// MigrateProfileKeys renames, such as eCoefficent, which comes back as EffectCoefficent.
const char *const kOldUserEffects = R"({
 "damperForce": 1000,
 "damperGain": 2000,
 "frictionForce": 3000,
 "frictionGain": 4000,
 "inertiaForce": 5000,
 "inertiaGain": 6000,
 "springForce": 7000,
 "springGain": 8000,
 "eOffset": 11,
 "eGain": 12,
 "eSaturation": 13,
 "eCoefficent": 14,
 "enableDamper": false,
 "enableInertia": true,
 "enableFriction": false,
 "enableSpring": true
})";

// Adds a fake page view, scripted dialogs and a recorder of posted log lines to the rig's wheel
// base, settings and host, and builds the profiles object over the fake view and the rig's
// settings for every test.
class WheelBaseProfilesTest : public WheelBaseFixture
{
protected:
    void SetUp() override
    {
        WheelBaseFixture::SetUp();
        // A fixed locale makes the number texts the page shows and reads, such as the q factor
        // "0.5000", the same on every machine; TearDown restores the system default.
        QLocale::setDefault(QLocale::c());
        // Built only after the rig's SetUp, because *Settings exists only from then.
        Profiles = std::make_unique<TWheelBaseProfiles>(View, *Settings);
    }
    void TearDown() override
    {
        // The profiles object goes first, before the rig tears down the settings it was given.
        Profiles.reset();
        QLocale::setDefault(QLocale::system());
        WheelBaseFixture::TearDown();
    }

    // Stored user profiles, listed.
    void SetUserProfiles(const QStringList &Names)
    {
        // Writes the list under the keys the program reads, Total and Name0, Name1 and so on;
        // LoadProfileNames then refills the view with the four device entries followed by these
        // names.
        Settings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), Names.size());
        for (int k = 0; k < Names.size(); ++k)
            Settings->WriteString(QStringLiteral("UserProfiles"), QStringLiteral("Name%1").arg(k), Names[k]);
        Profiles->LoadProfileNames();
    }

    // User profile k keeps its files in profiles/<k> under the temporary folder; an empty Name
    // gives the profiles folder itself.
    QString Folder(const QString &Name) const { return Dir.path() + QStringLiteral("/profiles/") + Name; }

    static void WriteBytes(const QString &FileName, const QByteArray &Bytes)
    {
        QDir().mkpath(QFileInfo(FileName).absolutePath());
        QFile file(FileName);
        // An ASSERT in a void helper ends only the helper, not the test, so a failed open is
        // reported and the test carries on without the file.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << FileName.toStdString();
        file.write(Bytes);
    }

    static QByteArray ReadBytes(const QString &FileName)
    {
        QFile file(FileName);
        // An empty array stands for a path that cannot be opened, a folder for example, so checks
        // against expected content simply fail.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A profile folder with a file that tells which profile it belongs to.
    void MakeProfileFolder(int Number, const QByteArray &Tag)
    {
        // The tag's content travels with the folder, so after a delete renumbers folders, TagOf(n)
        // tells which profile now sits at n.
        WriteBytes(Folder(QString::number(Number)) + QStringLiteral("/tag"), Tag);
    }

    QByteArray TagOf(int Number) const
    {
        return ReadBytes(Folder(QString::number(Number)) + QStringLiteral("/tag"));
    }

    QStringList StoredUserNames()
    {
        QStringList names;
        // A missing Total reads as -1 and yields an empty list, and a missing name reads as "?",
        // so a gap in the stored list shows up in any comparison.
        const int total = Settings->ReadInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), -1);
        for (int k = 0; k < total; ++k)
            names << Settings->ReadString(QStringLiteral("UserProfiles"), QStringLiteral("Name%1").arg(k),
                                          "?");
        return names;
    }

    bool Posted(const QString &Part) const
    {
        // Substring search over every line the recorder caught, so callers need only a distinctive
        // part of a message.
        for (const PostedLogRecorder::TLine &line : Log.Lines)
            if (line.Text.contains(Part))
                return true;
        return false;
    }

    QStringList AppLogLines()
    {
        // Logs are flushed first so that the lines written so far are in application.log;
        // SkipEmptyParts drops the empty piece after the last newline.
        FlushLogs();
        return QString::fromUtf8(ReadBytes(Dir.path() + QStringLiteral("/logs/application.log")))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The first eight bytes of a report; tests compare only these where the rest carries page
    // values. The report must hold at least eight bytes.
    static Bytes Header(const Bytes &Report) { return Bytes(Report.begin(), Report.begin() + 8); }

    FakeWheelBaseView View;
    FakeDialogs Dialogs;
    PostedLogRecorder Log;
    std::unique_ptr<TWheelBaseProfiles> Profiles;
};

// Headers of the two writes and the whole save that applying a user profile sends; the same bytes
// appear for user profiles at positions 4 and 5, while the device profile at position 2 has 0x08
// in the third byte.
const Bytes kBaseWriteTo10{0x14, 0x3E, 0x0A, 0x01, 0x03, 0x00, 0x00, 0x32};
const Bytes kUserWriteTo10{0x14, 0x28, 0x0A, 0x01, 0x05, 0x00, 0x00, 0x1C};
const Bytes kSave10{0x14, 0x0C, 0x0A, 0x03, 0x07, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// --- Names and the active profile ---------------------------------------------------------------

TEST_F(WheelBaseProfilesTest, NamesComeFromTheSettingsWithDefaultsForMissingOnes)
{
    // Device names sit under Profiles/Name0 to Name3 and user names under UserProfiles/NameK; a
    // missing one is shown as "Profile K+1" or "User K+1", so the absent Name1 of the user list
    // gives "User 2".
    Settings->WriteString(QStringLiteral("Profiles"), QStringLiteral("Name0"), QStringLiteral("Road"));
    Settings->WriteString(QStringLiteral("Profiles"), QStringLiteral("Name2"), QStringLiteral("Drift"));
    Settings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), 3);
    Settings->WriteString(QStringLiteral("UserProfiles"), QStringLiteral("Name0"), QStringLiteral("Rally"));
    Settings->WriteString(QStringLiteral("UserProfiles"), QStringLiteral("Name2"), QStringLiteral("Oval"));
    Profiles->LoadProfileNames();
    EXPECT_EQ(View.Profiles,
              QStringList({"Road", "Profile 2", "Drift", "Profile 4", "Rally", "User 2", "Oval"}));
}

TEST_F(WheelBaseProfilesTest, UserProfileCountOutsideItsRangeIsHeldIn)
{
    // A negative stored count means no user profiles, so only the four device entries remain; a
    // huge count is cut to MaxUserProfiles.
    Settings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), -4);
    Profiles->LoadProfileNames();
    EXPECT_EQ(View.ProfileCount(), 4);

    Settings->WriteInteger(QStringLiteral("UserProfiles"), QStringLiteral("Total"), 2000000000);
    Profiles->LoadProfileNames();
    EXPECT_EQ(View.ProfileCount(), 4 + TWheelBaseProfiles::MaxUserProfiles);
}

TEST_F(WheelBaseProfilesTest, ActiveProfileIsHeldWithinTheList)
{
    SetUserProfiles({QStringLiteral("Rally")}); // five items
    // With five items the last valid index is 4: a stored 9 comes back as 4, a stored -2 as 0, and
    // an index inside the list unchanged.
    const std::vector<std::pair<int, int>> cases = {{9, 4}, {3, 3}, {-2, 0}};
    for (const auto &[stored, shown] : cases) {
        Settings->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), stored);
        EXPECT_EQ(Profiles->GetActiveProfileIndex(), shown) << stored;
    }
    // With nothing selected the view reports -1, which is stored as 0 rather than as a position
    // outside the list.
    View.ProfileIdx = -1;
    Profiles->SaveActiveProfile();
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 99), 0);
}

// --- Load and save of a slot ---------------------------------------------------------------------

TEST_F(WheelBaseProfilesTest, LoadingADeviceProfileLoadsItsSlotAndReadsItBack)
{
    View.ProfileIdx = 1;
    Profiles->LoadSelectedProfile();
    // The load sends four reports, the first for the slot and then three reads, and each of the
    // four request ids below is left with state "1".
    const std::vector<Bytes> expected = {
        Padded({0x14, 0x0C, 0x07, 0x02, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}),
        Padded({0x14, 0x0C, 0x07, 0x00, 0x03, 0xE3, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        Padded({0x14, 0x0C, 0x07, 0x00, 0x05, 0xE4, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        Padded({0x14, 0x0C, 0x07, 0x00, 0x04, 0xE5, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
    };
    EXPECT_EQ(Received(), expected);
    for (const char *flag : {"Loading", "WheelBase", "UserEffect", "Telemetry"})
        EXPECT_EQ(PendingLoads.Value(QString::fromLatin1(flag)), QStringLiteral("1")) << flag;
    for (const int id : {254, 227, 228, 229})
        EXPECT_EQ(RequestState(id), QStringLiteral("1")) << id;
    // Loading also makes the chosen profile the active one in the settings.
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 0), 1);
}

TEST_F(WheelBaseProfilesTest, LoadingWithoutWheelBaseSendsNoReadsButStillStartsTheLoad)
{
    // Unplugged: the overall Loading flag and request 254 are still set, but the WheelBase part is
    // not flagged, read 227 is not queued and the last status message reports the failed send.
    Unplug();
    View.ProfileIdx = 2;
    Profiles->LoadSelectedProfile();
    EXPECT_EQ(PendingLoads.Value(QStringLiteral("Loading")), QStringLiteral("1"));
    EXPECT_FALSE(PendingLoads.Contains(QStringLiteral("WheelBase")));
    EXPECT_EQ(RequestState(254), QStringLiteral("1"));
    EXPECT_FALSE(WheelBaseDev.RequestQ.Contains(QStringLiteral("227")));
    ASSERT_FALSE(Host.StatusMessages().empty());
    EXPECT_TRUE(
        Host.StatusMessages().back().second.contains(QStringLiteral("Failed to send data to device")));
}

TEST_F(WheelBaseProfilesTest, SavingADeviceProfileWritesThePageIntoItsSlot)
{
    View.ProfileIdx = 2;
    Profiles->btnSaveProfileClick();
    const std::vector<Bytes> reports = Received();
    // A device profile's save is three reports: the base write, the user-effect write and the save
    // itself. It also starts the save delay once, stores the profile as active and writes no
    // profile folder.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(Header(reports[0]), Bytes({0x14, 0x3E, 0x08, 0x01, 0x03, 0x00, 0x00, 0x32}));
    EXPECT_EQ(Header(reports[1]), Bytes({0x14, 0x28, 0x08, 0x01, 0x05, 0x00, 0x00, 0x1C}));
    EXPECT_EQ(reports[2], Padded({0x14, 0x0C, 0x08, 0x03, 0x07, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(RequestState(253), QStringLiteral("1"));
    EXPECT_EQ(View.SaveDelayStarts, 1);
    EXPECT_TRUE(View.SaveProfileEnabled);
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 0), 2);
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("0"))));
}

TEST_F(WheelBaseProfilesTest, SaveStopsBeforeAnythingWhenTheQFactorIsNoNumber)
{
    SetUserProfiles({QStringLiteral("Rally")});
    View.ProfileIdx = 4;
    // A q factor that does not parse as a number stops the save before any report, the save delay,
    // the files and request 253.
    View.QFactor = QStringLiteral("0.7.0");
    Profiles->btnSaveProfileClick();
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(View.SaveDelayStarts, 0);
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("0"))));
    EXPECT_FALSE(WheelBaseDev.RequestQ.Contains(QStringLiteral("253")));
}

TEST_F(WheelBaseProfilesTest, SavingAUserProfileWithoutWheelBaseStillWritesItsFiles)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval")});
    Unplug();
    // Position 5 is the second user profile, numbered 1 from 0 after the four device profiles, so
    // its files go to folder 1 and the log says "Profile 1".
    View.ProfileIdx = 5;
    View.Sliders[TWbSlider::MaxAngle] = 720;
    const std::size_t statusBefore = Host.StatusMessages().size();
    Profiles->btnSaveProfileClick();
    // Without a wheel base the save button ends disabled, whereas the device-profile save with a
    // wheel base left it enabled.
    EXPECT_FALSE(View.SaveProfileEnabled);
    // Each of its three reports says that it could not be sent.
    std::vector<QString> said;
    // Only the status messages added by this save are collected: one failure per report.
    for (std::size_t i = statusBefore; i < Host.StatusMessages().size(); ++i)
        said.push_back(Host.StatusMessages()[i].second);
    ASSERT_EQ(said.size(), 3u);
    for (const QString &text : said)
        EXPECT_TRUE(text.contains(QStringLiteral("Failed to send data to device"))) << text.toStdString();
    TWheelBaseConfig saved;
    // The saved file is read back as a record, so the check holds however the JSON is laid out.
    ASSERT_TRUE(Trec4Json<TWheelBaseConfig>::J2Rec(
        QString::fromUtf8(ReadBytes(Folder(QStringLiteral("1/wheelbase.json")))), saved));
    EXPECT_EQ(saved.SteeringAngle, 720);
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("1/usereffects.json"))));
    EXPECT_TRUE(Posted(QStringLiteral("Profile 1 saved. Location: ") + Folder(QStringLiteral("1"))));
    EXPECT_EQ(RequestState(253), QStringLiteral("1"));
}

// --- Applying a user profile ---------------------------------------------------------------------

TEST_F(WheelBaseProfilesTest, OldKeyFilesAreAppliedAndRewrittenWithCurrentKeys)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval")});
    WriteBytes(Folder(QStringLiteral("1/wheelbase.json")), QByteArray(kOldWheelBase));
    // Earlier versions may have written UTF-16 with a byte-order mark.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    // Written with a UTF-16LE byte-order mark; the apply must still read it, and the rewrite below
    // leaves a file without that mark.
    WriteBytes(Folder(QStringLiteral("1/usereffects.json")),
               utf16.encode(QString::fromLatin1(kOldUserEffects)));
    View.ProfileIdx = 5;
    // Position 5 applies the files in folder 1.
    Profiles->LoadCustomProfile();

    // Shown on the page...
    EXPECT_EQ(View.QFactor, QStringLiteral("0.5000"));
    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 540);
    EXPECT_EQ(View.Sliders[TWbSlider::OverallFilter], 12);
    EXPECT_EQ(View.Sliders[TWbSlider::FrictionFilter], 15);
    // Gains are shown divided by 100: totalForceGain 5000 becomes 50, sawtoothDownGain 700 becomes
    // 7, frictionGain 1100 becomes 11 and the user effects' damperGain 2000 becomes 20, while
    // angles, filters and forces are shown as stored.
    EXPECT_EQ(View.Sliders[TWbSlider::Overall], 50);
    EXPECT_EQ(View.Sliders[TWbSlider::SawtoothDownGain], 7);
    EXPECT_EQ(View.Sliders[TWbSlider::FrictionGain], 11);
    EXPECT_EQ(View.Sliders[TWbSlider::MaxForce], 9000);
    EXPECT_TRUE(View.Checks[TWbCheck::ReverseForce]);
    EXPECT_EQ(View.Sliders[TWbSlider::UserDamperGain], 20);
    EXPECT_EQ(View.Sliders[TWbSlider::UserSpringForce], 7000);
    EXPECT_EQ(View.Sliders[TWbSlider::UserEffectGain], 12);
    EXPECT_EQ(View.Sliders[TWbSlider::UserEffectCoefficient], 14);
    // enableDamper and enableFriction, false in the file, arrive as unchecked groups.
    EXPECT_FALSE(View.Checks[TWbCheck::UserDamper]);
    EXPECT_FALSE(View.Checks[TWbCheck::UserFriction]);
    EXPECT_TRUE(Posted(QStringLiteral("Applying custom profile Oval")));

    // ...written to slot 10 and saved there...
    const std::vector<Bytes> reports = Received();
    // Applying a user profile writes both records to the wheel base and saves them, three reports
    // in all.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(Header(reports[0]), kBaseWriteTo10);
    EXPECT_EQ(reports[0][8 + 8], 0x1C); // SteeringAngle 540
    EXPECT_EQ(reports[0][8 + 9], 0x02);
    EXPECT_EQ(reports[0][8 + 46], 0x00); // EnableTelemetryFFB never sent as the file had it
    EXPECT_EQ(Header(reports[1]), kUserWriteTo10);
    EXPECT_EQ(reports[1][8 + 22], 0x0E); // EffectCoefficent 14
    EXPECT_EQ(reports[2], Padded(kSave10));

    // ...and both files now carry the current key names.
    const QString base = QString::fromUtf8(ReadBytes(Folder(QStringLiteral("1/wheelbase.json"))));
    const QString user = QString::fromUtf8(ReadBytes(Folder(QStringLiteral("1/usereffects.json"))));
    EXPECT_TRUE(base.contains(QStringLiteral("\"OverAllFilterFc\": 12"))) << base.toStdString();
    // The file is rewritten from the record the apply produced, not by renaming keys in the old
    // text: peakGain 3 comes back as PeakGain 1.
    EXPECT_TRUE(base.contains(QStringLiteral("\"PeakGain\": 1,"))) << base.toStdString();
    EXPECT_TRUE(user.contains(QStringLiteral("\"EffectCoefficent\": 14"))) << user.toStdString();
    EXPECT_FALSE(user.contains(QStringLiteral("\"eCoefficent\"")));
    // The rewritten file no longer begins with the UTF-16LE byte-order mark.
    EXPECT_FALSE(ReadBytes(Folder(QStringLiteral("1/usereffects.json"))).startsWith("\xFF\xFE"));
}

TEST_F(WheelBaseProfilesTest, MigratingCurrentFilesChangesNothing)
{
    TWheelBaseConfig base;
    base.QFactor = 0.25f;
    base.SineGain = 4321;
    base.ReverseForce = true;
    TUserEffectConfig user;
    user.EffectGain = 77;
    user.EnableSpring = true;
    const QString baseText = Trec4Json<TWheelBaseConfig>::Rec2J(base);
    const QString userText = Trec4Json<TUserEffectConfig>::Rec2J(user);
    // The second argument chooses the user-effect key pairs; text that already uses the current
    // keys passes through unchanged either way.
    EXPECT_EQ(TWheelBaseProfiles::MigrateProfileKeys(baseText, false), baseText);
    EXPECT_EQ(TWheelBaseProfiles::MigrateProfileKeys(userText, true), userText);
    // The base file's migration leaves the user-effect pairs alone; each pair renames one key.
    EXPECT_EQ(TWheelBaseProfiles::MigrateProfileKeys(QStringLiteral("\"eGain\" \"sineGain\""), false),
              QStringLiteral("\"eGain\" \"SineGain\""));
    // Only the first occurrence of a key is renamed.
    EXPECT_EQ(TWheelBaseProfiles::MigrateProfileKeys(QStringLiteral("\"maxForce\" \"maxForce\""), false),
              QStringLiteral("\"MaxForce\" \"maxForce\""));
}

TEST_F(WheelBaseProfilesTest, UnreadableUserEffectsFileIsReportedAndLeftUntouched)
{
    SetUserProfiles({QStringLiteral("Rally")});
    WriteBytes(Folder(QStringLiteral("0/wheelbase.json")), QByteArray(kOldWheelBase));
    // Cut-off JSON that no reader can accept.
    const QByteArray broken("{ \"damperForce\": 10");
    WriteBytes(Folder(QStringLiteral("0/usereffects.json")), broken);
    View.Sliders[TWbSlider::UserInertiaForce] = 4660; // 0x1234: the page's own value
    View.ProfileIdx = 4;
    Profiles->LoadCustomProfile();

    // The user-effect file is reported, but the base file still applies: the angle 540 comes from
    // it.
    EXPECT_TRUE(Posted(QStringLiteral("Invalid or corrupted user effects in")));
    EXPECT_EQ(View.Sliders[TWbSlider::MaxAngle], 540);
    // The save still runs: the page's user effects go to the wheel base...
    const std::vector<Bytes> reports = Received();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(Header(reports[1]), kUserWriteTo10);
    EXPECT_EQ(reports[1][8 + 8], 0x34);
    EXPECT_EQ(reports[1][8 + 9], 0x12);
    EXPECT_EQ(reports[2], Padded(kSave10));
    // ...but the file that did not read is not replaced by them.
    EXPECT_EQ(ReadBytes(Folder(QStringLiteral("0/usereffects.json"))), broken);
    EXPECT_TRUE(QString::fromUtf8(ReadBytes(Folder(QStringLiteral("0/wheelbase.json"))))
                    .contains(QStringLiteral("\"SteeringAngle\": 540")));

    // A later save by the user writes both files again.
    Profiles->btnSaveProfileClick();
    TUserEffectConfig user;
    ASSERT_TRUE(Trec4Json<TUserEffectConfig>::J2Rec(
        QString::fromUtf8(ReadBytes(Folder(QStringLiteral("0/usereffects.json")))), user));
    EXPECT_EQ(user.InertiaForce, 4660);
}

TEST_F(WheelBaseProfilesTest, MissingOrBrokenBaseFileAppliesNothing)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval")});
    // Profile 0 has user effects but no base file, and profile 1 has a base file whose qFactor is
    // a string; each gets its own message.
    WriteBytes(Folder(QStringLiteral("0/usereffects.json")),
               QByteArray(kOldUserEffects)); // no wheelbase.json
    WriteBytes(Folder(QStringLiteral("1/wheelbase.json")), QByteArray("{ \"qFactor\": \"x\" }"));
    WriteBytes(Folder(QStringLiteral("1/usereffects.json")), QByteArray(kOldUserEffects));
    const auto pageBefore = View.Sliders;

    View.ProfileIdx = 4;
    Profiles->LoadCustomProfile();
    EXPECT_TRUE(Posted(QStringLiteral("Profile not found or corrupted")));

    View.ProfileIdx = 5;
    Profiles->LoadCustomProfile();
    EXPECT_TRUE(Posted(QStringLiteral("Invalid or corrupted profile.")));

    // In both cases nothing is sent, the page keeps its sliders, the broken base file is left as
    // it was and no apply is logged.
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(View.Sliders, pageBefore);
    EXPECT_EQ(ReadBytes(Folder(QStringLiteral("1/wheelbase.json"))), QByteArray("{ \"qFactor\": \"x\" }"));
    EXPECT_FALSE(Posted(QStringLiteral("Applying custom profile")));
}

TEST_F(WheelBaseProfilesTest, ChoosingADeviceProfileLoadsIt)
{
    // LoadCustomProfile on a device position takes the device route: the slot load and its three
    // reads, with no files involved.
    View.ProfileIdx = 3;
    Profiles->LoadCustomProfile();
    const std::vector<Bytes> reports = Received();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], Padded({0x14, 0x0C, 0x09, 0x02, 0x00, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

// A load of the selected profile's slot ends with the page written back to the wheel base as it
// shows the slot's values, whatever a user profile's files hold, and nothing more: no word of the
// files on the page or in the log.
TEST_F(WheelBaseProfilesTest, ACompletedLoadWritesThePageBackWhateverAUserProfilesFilesHold)
{
    SetUserProfiles({QStringLiteral("Monza GT3")});
    struct TCase
    {
        const char *Name;
        int Selected;
        bool WriteFiles;
        Bytes BaseWrite, UserWrite; // headers of the write-back
    };
    // Write-back headers for the device profile at position 2, matching its save.
    const Bytes baseWriteTo8{0x14, 0x3E, 0x08, 0x01, 0x03, 0x00, 0x00, 0x32};
    const Bytes userWriteTo8{0x14, 0x28, 0x08, 0x01, 0x05, 0x00, 0x00, 0x1C};
    const TCase cases[] = {
        {"files that differ", 4, true, kBaseWriteTo10, kUserWriteTo10},
        {"files missing", 4, false, kBaseWriteTo10, kUserWriteTo10},
        {"a device profile", 2, true, baseWriteTo8, userWriteTo8},
    };
    // Hooks the write-back that follows a completed load to this test's view, and unhooks it at
    // the end so that it does not outlive the view.
    InstallProfileLoadWriteBack(&View);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Emptied each round so that the case without files really has none, whatever the case
        // before it wrote.
        QDir(Folder(QStringLiteral("0"))).removeRecursively();
        if (c.WriteFiles) {
            TWheelBaseConfig base;
            TUserEffectConfig effects;
            // The files start from the page's values and then differ in the total force gain and
            // the spring switch, so any use of them would show in the write-back.
            ASSERT_TRUE(ReadWheelBaseConfigFromUI(View, base));
            ReadUserEffectConfigFromUI(View, effects);
            base.TotalForceGain = 6100;
            effects.EnableSpring = false;
            WriteBytes(Folder(QStringLiteral("0/wheelbase.json")),
                       Trec4Json<TWheelBaseConfig>::Rec2J(base).toUtf8());
            WriteBytes(Folder(QStringLiteral("0/usereffects.json")),
                       Trec4Json<TUserEffectConfig>::Rec2J(effects).toUtf8());
        }
        View.ProfileIdx = c.Selected;
        Profiles->LoadSelectedProfile();
        EXPECT_EQ(Received().size(), 4u) << "the load and its three reads";
        // Acknowledging the three reads completes the load; only then does the write-back run.
        for (const std::uint8_t id : {227, 228, 229})
            SendAck(WheelBaseDev, id, 0);
        std::vector<Bytes> writes;
        // Keeps the reports whose fourth byte is 0x01, as in the write headers, and keeps only
        // their headers.
        for (const Bytes &report : Received())
            if (report[3] == 0x01)
                writes.push_back(Header(report));
        EXPECT_EQ(writes, (std::vector<Bytes>{c.BaseWrite, c.UserWrite}));
        std::vector<QString> posted;
        for (const PostedLogRecorder::TLine &line : Log.Lines)
            posted.push_back(line.Text);
        // The only line posted is the write-back's own; the recorder is cleared for the next case.
        EXPECT_EQ(posted, std::vector<QString>{QStringLiteral("Writing profile data")});
        Log.Lines.clear();
    }
    InstallProfileLoadWriteBack(nullptr);
}

// --- Add, rename, delete --------------------------------------------------------------------------

// The page's values become the new profile's files, and that is all: the selection stays and
// nothing goes to the wheel base, with or without one. The name is kept as it was typed.
TEST_F(WheelBaseProfilesTest, AddingAProfileStoresItsNameAndThePageAsItsFilesAndLeavesTheSelection)
{
    SetUserProfiles({QStringLiteral("Rally")});
    Settings->WriteInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 2);
    View.ProfileIdx = 2;
    View.Sliders[TWbSlider::StopForce] = 2222;
    // The typed name keeps its leading and trailing blanks.
    Dialogs.QueueInput(QStringLiteral("  Track day  "));
    Profiles->AddProfile();

    ASSERT_EQ(Dialogs.Calls().size(), 1u);
    EXPECT_EQ(Dialogs.Calls()[0].Text, QStringLiteral("Add Profile"));
    EXPECT_EQ(Dialogs.Calls()[0].Prompt, QStringLiteral("Enter profile name"));
    // The dialog proposes the next user name in the default form: with one user profile, "User 2".
    EXPECT_EQ(Dialogs.Calls()[0].ValueShown, QStringLiteral("User 2"));
    EXPECT_EQ(View.Profiles.last(), QStringLiteral("  Track day  "));
    // The count is checked as stored text.
    EXPECT_EQ(Settings->ReadString(QStringLiteral("UserProfiles"), QStringLiteral("Total"), {}),
              QStringLiteral("2"));
    TWheelBaseConfig saved;
    ASSERT_TRUE(Trec4Json<TWheelBaseConfig>::J2Rec(
        QString::fromUtf8(ReadBytes(Folder(QStringLiteral("1/wheelbase.json")))), saved));
    EXPECT_EQ(saved.StopForce, 2222);
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("1/usereffects.json"))));
    // The selection and the stored active profile stay at 2, and no report goes to the wheel base.
    EXPECT_EQ(View.ProfileIdx, 2);
    EXPECT_EQ(Settings->ReadInteger(QStringLiteral("Profiles"), QStringLiteral("ActiveProfile"), 0), 2);
    EXPECT_TRUE(Received().empty());

    // A cancelled dialog adds nothing: 4 device and 2 user profiles remain.
    Dialogs.QueueInput(std::nullopt); // Cancel
    Profiles->AddProfile();
    EXPECT_EQ(View.ProfileCount(), 6);
    EXPECT_EQ(View.ProfileIdx, 2);

    // Without a wheel base: the same, and a blank name is a name.
    Unplug();
    const std::size_t statusBefore = Host.StatusMessages().size();
    // An empty string counts as a name; the new files land in folder 2 and no failed send is
    // reported.
    Dialogs.QueueInput(QString());
    Profiles->AddProfile();
    EXPECT_EQ(View.ProfileCount(), 7);
    EXPECT_EQ(View.Profiles.last(), QString());
    EXPECT_TRUE(QFileInfo::exists(Folder(QStringLiteral("2/wheelbase.json"))));
    EXPECT_EQ(View.ProfileIdx, 2);
    EXPECT_EQ(Host.StatusMessages().size(), statusBefore) << "nothing was sent, so nothing failed";
}

TEST_F(WheelBaseProfilesTest, NamesThatWouldBreakTheSettingsFileAreRefused)
{
    SetUserProfiles({QStringLiteral("Rally")});
    const QByteArray settingsBefore = ReadBytes(Settings->FullFileName());
    // C0 controls, NEL (U+0085) and the line separator U+2028 all count as line breaks or control
    // characters.
    const std::vector<QString> names = {
        QStringLiteral("Line\nbreak"),
        QStringLiteral("Carriage\rreturn"),
        QStringLiteral("Tab\tname"),
        QStringLiteral("Nul") + QChar(0) + QStringLiteral("name"),
        QStringLiteral("Next") + QChar(0x85) + QStringLiteral("line"),
        QStringLiteral("Line") + QChar(0x2028) + QStringLiteral("separator"),
    };
    // Each name is tried three times: as a new profile, as a new name for the user profile at
    // position 4 and as one for the device profile at position 0.
    for (const QString &name : names) {
        Dialogs.QueueInput(name);
        Profiles->AddProfile();
        View.ProfileIdx = 4;
        Dialogs.QueueInput(name);
        Profiles->btnRenameProfileClick();
        View.ProfileIdx = 0;
        Dialogs.QueueInput(name);
        Profiles->btnRenameProfileClick();
    }
    // Every attempt is refused: the list, the settings file's bytes and the profiles folder stay
    // as they were.
    EXPECT_EQ(View.Profiles, QStringList({"Profile 1", "Profile 2", "Profile 3", "Profile 4", "Rally"}));
    EXPECT_EQ(ReadBytes(Settings->FullFileName()), settingsBefore);
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("1"))));
    int refusals = 0;
    for (const FakeDialogs::TCall &call : Dialogs.Calls())
        if (call.Kind == FakeDialogs::TKind::Information) {
            EXPECT_EQ(call.Text,
                      QStringLiteral("A profile name cannot contain line breaks or other control characters."));
            ++refusals;
        }
    // Six names times three attempts make eighteen refusals, each with its own information
    // message.
    EXPECT_EQ(refusals, static_cast<int>(names.size() * 3));
}

TEST_F(WheelBaseProfilesTest, RenamingStoresTheNameUnderTheProfilesOwnKey)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval")});
    // A device profile's name is stored under Profiles/Name1 by its position, and a user profile's
    // under its own UserProfiles key, here Name1 for position 5.
    View.ProfileIdx = 1;
    Dialogs.QueueInput(QStringLiteral("Road"));
    Profiles->btnRenameProfileClick();
    View.ProfileIdx = 5;
    Dialogs.QueueInput(QStringLiteral("Ice"));
    Profiles->btnRenameProfileClick();
    // The same text again changes nothing and logs no further rename, which the counts of one
    // below rely on.
    Dialogs.QueueInput(QStringLiteral("Ice")); // unchanged
    Profiles->btnRenameProfileClick();

    EXPECT_EQ(View.Profiles, QStringList({"Profile 1", "Road", "Profile 3", "Profile 4", "Rally", "Ice"}));
    EXPECT_EQ(View.ProfileIdx, 5);
    EXPECT_EQ(Settings->ReadString(QStringLiteral("Profiles"), QStringLiteral("Name1"), {}),
              QStringLiteral("Road"));
    EXPECT_EQ(StoredUserNames(), QStringList({"Rally", "Ice"}));
    // The second dialog is the rename at position 5, and it shows the name to be replaced.
    EXPECT_EQ(Dialogs.Calls()[1].Text, QStringLiteral("Rename Profile"));
    EXPECT_EQ(Dialogs.Calls()[1].Prompt, QStringLiteral("Enter new profile name"));
    EXPECT_EQ(Dialogs.Calls()[1].ValueShown, QStringLiteral("Oval"));
    const QStringList log = AppLogLines();
    EXPECT_EQ(log.filter(QStringLiteral("Profile Oval has been renamed to Ice")).size(), 1);
    EXPECT_EQ(log.filter(QStringLiteral("Profile Profile 2 has been renamed to Road")).size(), 1);

    // Only the same text stops a rename: a blank more is another name, kept as typed.
    Dialogs.QueueInput(QStringLiteral(" Ice"));
    Profiles->btnRenameProfileClick();
    EXPECT_EQ(View.Profiles[5], QStringLiteral(" Ice"));
}

TEST_F(WheelBaseProfilesTest, DeletingAUserProfileRenumbersTheFoldersAfterIt)
{
    SetUserProfiles(
        {QStringLiteral("Rally"), QStringLiteral("Oval"), QStringLiteral("Ice"), QStringLiteral("Hill")});
    MakeProfileFolder(0, "rally");
    MakeProfileFolder(1, "oval");
    // Profile 2 never had files.
    MakeProfileFolder(3, "hill");
    // Deleting position 5, the profile Oval, removes folder 1 and moves each later folder down one
    // number; profile 2 has no folder, so nothing is at 1 afterwards and Hill's folder moves from
    // 3 to 2.
    View.ProfileIdx = 5;
    Profiles->DeleteProfile();

    EXPECT_EQ(TagOf(0), QByteArray("rally"));
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("1"))));
    EXPECT_EQ(TagOf(2), QByteArray("hill"));
    EXPECT_FALSE(QFileInfo::exists(Folder(QStringLiteral("3"))));
    // Listing hidden entries too shows that no set-aside folder is left behind.
    EXPECT_EQ(QDir(Folder({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"0", "2"}));
    EXPECT_EQ(View.Profiles,
              QStringList({"Profile 1", "Profile 2", "Profile 3", "Profile 4", "Rally", "Ice", "Hill"}));
    EXPECT_EQ(StoredUserNames(), QStringList({"Rally", "Ice", "Hill"}));
    EXPECT_EQ(View.ProfileIdx, 0);
    EXPECT_TRUE(Received().empty()); // the first device profile is selected, not loaded

    // A device profile is never deleted.
    View.ProfileIdx = 3;
    Profiles->DeleteProfile();
    EXPECT_EQ(View.ProfileCount(), 7);
}

TEST_F(WheelBaseProfilesTest, DeletingAsksFirstAndAnythingButOkKeepsTheProfile)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval")});
    MakeProfileFolder(0, "rally");
    MakeProfileFolder(1, "oval");
    const QByteArray settingsBefore = ReadBytes(Settings->FullFileName());
    // Cancel and a dialog closed without an answer (mrNone) both keep the folders, the settings
    // file, the list and the selection.
    for (const int answer : {IDialogs::mrCancel, IDialogs::mrNone}) {
        SCOPED_TRACE(answer);
        View.ProfileIdx = 4;
        Dialogs.QueueConfirmation(answer);
        Profiles->DeleteProfile();

        ASSERT_FALSE(Dialogs.Calls().empty());
        EXPECT_EQ(Dialogs.Calls().back().Kind, FakeDialogs::TKind::Confirmation);
        EXPECT_TRUE(Dialogs.Calls().back().Text.contains(QStringLiteral("\"Rally\"")));
        EXPECT_EQ(TagOf(0), QByteArray("rally"));
        EXPECT_EQ(TagOf(1), QByteArray("oval"));
        EXPECT_EQ(ReadBytes(Settings->FullFileName()), settingsBefore);
        EXPECT_EQ(View.ProfileCount(), 6);
        EXPECT_EQ(View.ProfileIdx, 4);
    }

    // OK deletes.
    Dialogs.QueueConfirmation(IDialogs::mrOk);
    Profiles->DeleteProfile();
    EXPECT_EQ(TagOf(0), QByteArray("oval"));
    EXPECT_EQ(StoredUserNames(), QStringList({"Oval"}));
    // Three confirmations in all: the two refusals and the OK.
    EXPECT_EQ(Dialogs.Calls().size(), 3u);

    // A device profile is not deleted, so there is nothing to ask.
    View.ProfileIdx = 1;
    Profiles->DeleteProfile();
    EXPECT_EQ(Dialogs.Calls().size(), 3u);
}

TEST_F(WheelBaseProfilesTest, FolderThatCannotBeMovedIsReportedAndNothingIsDeleted)
{
    SetUserProfiles(
        {QStringLiteral("Rally"), QStringLiteral("Oval"), QStringLiteral("Ice"), QStringLiteral("Hill")});
    MakeProfileFolder(0, "rally");
    MakeProfileFolder(1, "oval");
    // A file squats the number that profile 3's folder must move to.
    WriteBytes(Folder(QStringLiteral("2")), "not a folder");
    MakeProfileFolder(3, "hill");
    const QByteArray settingsBefore = ReadBytes(Settings->FullFileName());
    View.ProfileIdx = 4;
    // The delete of position 4 cannot place folder 3 at number 2, so it reports the failed rename
    // and leaves every folder, the settings file, the list and the selection as they were.
    Profiles->DeleteProfile();

    EXPECT_TRUE(Posted(QStringLiteral("could not be renamed to ") + Folder(QStringLiteral("2"))));
    ASSERT_FALSE(Dialogs.Calls().empty());
    EXPECT_EQ(Dialogs.Calls().back().Kind, FakeDialogs::TKind::Information);
    // Everything as before: folders, names, list and selection.
    EXPECT_EQ(TagOf(0), QByteArray("rally"));
    EXPECT_EQ(TagOf(1), QByteArray("oval"));
    EXPECT_EQ(ReadBytes(Folder(QStringLiteral("2"))), QByteArray("not a folder"));
    EXPECT_EQ(TagOf(3), QByteArray("hill"));
    EXPECT_EQ(QDir(Folder({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"0", "1", "2", "3"}));
    EXPECT_EQ(ReadBytes(Settings->FullFileName()), settingsBefore);
    // Four device profiles and the four user profiles, none removed.
    EXPECT_EQ(View.ProfileCount(), 8);
    EXPECT_EQ(View.ProfileIdx, 4);
}

// A change of the user profile list is one write of the settings file: a crash or a power cut can
// leave the list as it was or as the change made it, never a part of it.
TEST_F(WheelBaseProfilesTest, EveryChangeOfTheUserProfileListIsOneSettingsWrite)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval"), QStringLiteral("Ice")});
    MakeProfileFolder(0, "rally");
    MakeProfileFolder(1, "oval");
    MakeProfileFolder(2, "ice");
    // Counts replacements of the settings file; Take is called before each change so that the
    // value checked after it belongs to that change.
    FileReplacements writes(Settings->FullFileName());
    ASSERT_TRUE(writes.Valid());
    struct TCase
    {
        const char *Name;
        std::function<void()> Change;
        QStringList After;
    };
    // The cases run in order on one state: after the add, position 5 is Oval, and the delete at
    // position 4 removes Rally.
    const TCase cases[] = {
        {"add",
         [&] {
             Dialogs.QueueInput(QStringLiteral("Hill"));
             Profiles->AddProfile();
         },
         {"Rally", "Oval", "Ice", "Hill"}},
        {"rename",
         [&] {
             View.ProfileIdx = 5;
             Dialogs.QueueInput(QStringLiteral("Dirt"));
             Profiles->btnRenameProfileClick();
         },
         {"Rally", "Dirt", "Ice", "Hill"}},
        {"delete, the later folders renumbered",
         [&] {
             View.ProfileIdx = 4;
             Profiles->DeleteProfile();
         },
         {"Dirt", "Ice", "Hill"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        writes.Take();
        c.Change();
        EXPECT_EQ(writes.Take(), 1);
        EXPECT_EQ(StoredUserNames(), c.After);
    }
    // After the delete of Rally, folders 1 and 2 have moved down to 0 and 1.
    EXPECT_EQ(TagOf(0), QByteArray("oval"));
    EXPECT_EQ(TagOf(1), QByteArray("ice"));
}

// A delete sets the profile's folder aside as ".deleted-<number>-of-<total>", writes the list and
// then moves the later folders down. Cut short anywhere, the next start finds out from the stored
// count which side of the list's write it was on, and undoes or finishes it.
TEST_F(WheelBaseProfilesTest, ADeleteCutShortIsUndoneOrFinishedAtTheNextStart)
{
    struct TCase
    {
        const char *Name;
        QStringList Stored;                                  // the user profile list in the settings
        std::vector<std::pair<QString, QByteArray>> Folders; // folder name -> tag ("" for an empty folder)
        QStringList ExpectedFolders;                         // folder names after the start
        std::vector<QByteArray> ExpectedTags;                // tags of folders 0.. after the start
    };
    const QStringList four{"Rally", "Oval", "Ice", "Hill"};
    const QStringList three{"Rally", "Ice", "Hill"};
    // Each case stands for a point where a delete of Oval, profile 1 of 4, stopped. With four
    // names still stored, the set-aside folder goes back to 1; with three stored, it is dropped
    // and the later folders are moved down, however many were already moved. An empty set-aside
    // folder is just removed, and a count that is neither 4 nor 3 leaves the set-aside folder
    // alone.
    const TCase cases[] = {
        {"set aside, list not written",
         four,
         {{"0", "rally"}, {".deleted-1-of-4", "oval"}, {"2", "ice"}, {"3", "hill"}},
         {"0", "1", "2", "3"},
         {"rally", "oval", "ice", "hill"}},
        {"list written, nothing moved",
         three,
         {{"0", "rally"}, {".deleted-1-of-4", "oval"}, {"2", "ice"}, {"3", "hill"}},
         {"0", "1", "2"},
         {"rally", "ice", "hill"}},
        {"list written, one moved",
         three,
         {{"0", "rally"}, {".deleted-1-of-4", "oval"}, {"1", "ice"}, {"3", "hill"}},
         {"0", "1", "2"},
         {"rally", "ice", "hill"}},
        {"list written, every folder moved",
         three,
         {{"0", "rally"}, {".deleted-1-of-4", "oval"}, {"1", "ice"}, {"2", "hill"}},
         {"0", "1", "2"},
         {"rally", "ice", "hill"}},
        {"a profile without files, list not written",
         four,
         {{"0", "rally"}, {".deleted-1-of-4", ""}, {"2", "ice"}, {"3", "hill"}},
         {"0", "2", "3"},
         {"rally", "", "ice", "hill"}},
        {"the list changed since",
         {"Rally"},
         {{"0", "rally"}, {".deleted-1-of-4", "oval"}},
         {".deleted-1-of-4", "0"},
         {"rally"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from an empty profiles folder; the assertion holds whether or not the
        // folder existed.
        ASSERT_TRUE(QDir(Folder({})).removeRecursively() || !QFileInfo::exists(Folder({})));
        for (const auto &[name, tag] : c.Folders) {
            if (tag.isEmpty())
                ASSERT_TRUE(QDir().mkpath(Folder(name)));
            else
                WriteBytes(Folder(name) + QStringLiteral("/tag"), tag);
        }
        // The stored list and the view's user entries are cleared, so SetUserProfiles below stores
        // the case's list and loads it as a fresh start would; the folders are checked right after
        // that load.
        Settings->EraseSection(QStringLiteral("UserProfiles"));
        View.Profiles = View.Profiles.mid(0, 4);
        SetUserProfiles(c.Stored);

        QStringList folders =
            QDir(Folder({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // Sorted so that the listing order does not matter; a dot sorts before digits, so the
        // set-aside folder comes first.
        folders.sort();
        EXPECT_EQ(folders, c.ExpectedFolders);
        // TagOf gives an empty array for a folder without a tag or for no folder at all, which is
        // what an empty expected tag stands for.
        for (std::size_t k = 0; k < c.ExpectedTags.size(); ++k)
            EXPECT_EQ(TagOf(static_cast<int>(k)), c.ExpectedTags[k]) << "folder " << k;
        // The list itself is never touched.
        EXPECT_EQ(StoredUserNames(), c.Stored);
        EXPECT_EQ(View.Profiles.mid(4), c.Stored);
    }
}

// Without the list in the settings file the delete would leave the files of the next start at
// odds with its list: nothing is deleted, and the user is told.
TEST_F(WheelBaseProfilesTest, ADeleteWhoseListCannotBeStoredDeletesNothing)
{
    SetUserProfiles({QStringLiteral("Rally"), QStringLiteral("Oval"), QStringLiteral("Ice")});
    MakeProfileFolder(0, "rally");
    MakeProfileFolder(1, "oval");
    MakeProfileFolder(2, "ice");
    // The settings file turns into a folder: the store reads nothing and writes nothing more.
    const QString file = Settings->FullFileName();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    // Reload makes the store see the folder where its file was.
    Settings->Reload();
    View.ProfileIdx = 5;
    Profiles->DeleteProfile();

    ASSERT_FALSE(Dialogs.Calls().empty());
    // The message names the profile and the reason, and the folders, the list and the selection
    // stay as they were.
    EXPECT_EQ(Dialogs.Calls().back().Text,
              QStringLiteral("Profile Oval was not deleted: the profile list could not be saved."));
    EXPECT_EQ(TagOf(0), QByteArray("rally"));
    EXPECT_EQ(TagOf(1), QByteArray("oval"));
    EXPECT_EQ(TagOf(2), QByteArray("ice"));
    EXPECT_EQ(QDir(Folder({})).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"0", "1", "2"}));
    EXPECT_EQ(View.Profiles.mid(4), QStringList({"Rally", "Oval", "Ice"}));
    EXPECT_EQ(View.ProfileIdx, 5);
}

TEST_F(WheelBaseProfilesTest, ProfileFilesThatCannotBeWrittenAreNotReportedAsSaved)
{
    SetUserProfiles({QStringLiteral("Rally")});
    // A file at folder 0's path makes the profile files impossible to write: SaveProfileFiles
    // returns false, logs the failure, logs no success and leaves the file alone.
    WriteBytes(Folder(QStringLiteral("0")), "squatter");
    EXPECT_FALSE(Profiles->SaveProfileFiles(0));
    EXPECT_TRUE(Posted(QStringLiteral("Profile 0 could not be saved.")));
    EXPECT_FALSE(Posted(QStringLiteral("Profile 0 saved.")));
    EXPECT_EQ(ReadBytes(Folder(QStringLiteral("0"))), QByteArray("squatter"));
}

} // namespace
