// The click log: real left-button releases delivered through the window, lines read back from the
// application log file.

#include "shell/ClickLog.h"
#include "accessories/AccessoryPageHost.h"
#include "accessories/FrameShifter.h"
#include "core/LogTestSupport.h"
#include "device/Pages.h"
#include "shell/ValueBalloons.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// Builds a 600 by 400 window named MainForm with named controls at fixed places, shows it, then
// installs FLog; each test clicks through the window and compares the click lines read back from
// the application log.
class ClickLogTest : public logtest::TLogFilesTest
{
protected:
    // The base set-up comes first so the log files exist; the window is shown and events processed
    // before Install, because Click needs the window's handle to deliver events.
    void SetUp() override
    {
        TLogFilesTest::SetUp();
        FForm = std::make_unique<QWidget>();
        FForm->setObjectName(QStringLiteral("MainForm"));
        FForm->setGeometry(0, 0, 600, 400);

        FCheck = Add<QCheckBox>("chkAnalogMode", {10, 10, 150, 24});
        FCheck->setText(QStringLiteral("Analog mode"));
        // This box is checked but disabled: the test expects it to log "Checked: False", the state
        // a click would set, while it stays checked because a disabled box ignores the click.
        FDisabledCheck = Add<QCheckBox>("chkDisabled", {10, 40, 150, 24});
        FDisabledCheck->setText(QStringLiteral("Disabled"));
        FDisabledCheck->setChecked(true);
        FDisabledCheck->setEnabled(false);
        FSlider = Add<QSlider>("sLEDBrightness", {10, 70, 200, 24});
        FSlider->setOrientation(Qt::Horizontal);
        FSlider->setRange(0, 255);
        FSlider->setValue(128);
        Add<QPushButton>("btnSave", {10, 100, 100, 28})->setText(QStringLiteral("Save"));
        Add<QLineEdit>("editName", {10, 140, 150, 24})->setText(QStringLiteral("abc"));
        auto *spin = Add<QSpinBox>("FilterFactor", {10, 170, 100, 24});
        spin->setRange(0, 255);
        spin->setValue(32);
        // A 3-pixel horizontal line at top 250, left 10; its click logs "Line Pos: 250/10", top
        // first, then left.
        auto *line = Add<QFrame>("X1", {10, 250, 150, 3});
        line->setFrameShape(QFrame::HLine);

        // Controls under this frame log the frame's name as their first bracket: chkTrails logs as
        // [FrameShifter] rather than [MainForm].
        auto *frame = Add<QWidget>("FrameShifter", {300, 10, 280, 200});
        TClickLog::SetOwnsControls(frame);
        auto *group = new QGroupBox(QStringLiteral("Enable LED Effects"), frame);
        group->setObjectName(QStringLiteral("chkEnableLED"));
        group->setCheckable(true);
        group->setChecked(true);
        group->setGeometry(10, 10, 250, 150);
        auto *trails = new QCheckBox(QStringLiteral("Display trails"), group);
        trails->setObjectName(QStringLiteral("chkTrails"));
        trails->setGeometry(10, 30, 150, 24);

        FForm->show();
        QApplication::processEvents();
        // The caption fills the third bracket of every line; without a callback it is empty, as
        // the last test shows.
        FLog.ShownPageCaption = [] { return QStringLiteral("Shifter"); };
        FLog.Install();
    }

    // The widget is parented to FForm, so FForm owns and deletes it; the returned pointer is only
    // for set-up.
    template <class T> T *Add(const char *Name, const QRect &Geometry)
    {
        auto *widget = new T(FForm.get());
        widget->setObjectName(QString::fromLatin1(Name));
        widget->setGeometry(Geometry);
        return widget;
    }

    // At is in Control's own coordinates and defaults to its centre; since a null point means
    // "unset", the exact top-left corner (0,0) can't be requested.
    void Click(QWidget *Control, Qt::MouseButton Button = Qt::LeftButton, QPoint At = {})
    {
        if (At.isNull())
            At = Control->rect().center();
        // The click is sent to the top-level window at the mapped point, so it takes the same path
        // through the window as real input.
        QTest::mouseClick(FForm->windowHandle(), Button, {}, Control->mapTo(FForm.get(), At));
    }

    // The debug lines written for clicks, without their time stamps and ids.
    QStringList ClickLines()
    {
        // Flushing first makes every line written so far readable from the file.
        FlushLogs();
        QStringList out;
        const QString ids = logtest::Ids();
        for (const QString &line : AppLines()) {
            // Only debug lines that end with the ids are kept. Eight characters are skipped for
            // "[DEBUG] " and the ids are cut from the end, leaving for example
            // "[MainForm][btnSave][] Clicked".
            const qsizetype at = line.indexOf(QStringLiteral("[DEBUG] "));
            if (at < 0 || !line.endsWith(ids))
                continue;
            out << line.mid(at + 8, line.size() - at - 8 - ids.size());
        }
        return out;
    }

    std::unique_ptr<QWidget> FForm;
    TClickLog FLog;
    QCheckBox *FCheck = nullptr;
    QCheckBox *FDisabledCheck = nullptr;
    QSlider *FSlider = nullptr;
};

TEST_F(ClickLogTest, EachReleaseIsLoggedOnceWithTheValueItIsAboutToSet)
{
    struct TCase
    {
        const char *Control;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"chkAnalogMode",
         {"[MainForm][chkAnalogMode][Shifter] Clicked", "[MainForm][chkAnalogMode][Shifter] Checked: True"}},
        {"chkDisabled",
         {"[MainForm][chkDisabled][Shifter] Clicked", "[MainForm][chkDisabled][Shifter] Checked: False"}},
        {"btnSave", {"[MainForm][btnSave][Shifter] Clicked"}},
        {"editName",
         {"[MainForm][editName][Shifter] Clicked", "[MainForm][editName][Shifter] Edit Value: abc"}},
        {"FilterFactor",
         {"[MainForm][FilterFactor][Shifter] Clicked", "[MainForm][FilterFactor][Shifter] Edit Value: 32"}},
        {"X1", {"[MainForm][X1][Shifter] Clicked", "[MainForm][X1][Shifter] Line Pos: 250/10"}},
        {"chkTrails",
         {"[FrameShifter][chkTrails][Shifter] Clicked", "[FrameShifter][chkTrails][Shifter] Checked: True"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Control);
        auto *control = FForm->findChild<QWidget *>(QString::fromLatin1(c.Control));
        ASSERT_NE(control, nullptr);
        // Only lines added by this click are compared, so lines from earlier cases don't count.
        const qsizetype before = ClickLines().size();
        Click(control);
        EXPECT_EQ(ClickLines().mid(before), c.Expected);
    }
    // FCheck started unchecked, so checked here means the click still reached the box.
    EXPECT_TRUE(FCheck->isChecked()) << "the box still handles the click after it was logged";
    EXPECT_TRUE(FDisabledCheck->isChecked());
}

TEST_F(ClickLogTest, ATrackBarLogsItsPosition)
{
    // The click lands on the thumb itself, so the press doesn't move the slider away from 128
    // before its value is logged.
    const QRect thumb = TValueBalloons::ThumbOnScreen(FSlider);
    Click(FSlider, Qt::LeftButton, FSlider->mapFromGlobal(thumb.center()));
    EXPECT_EQ(ClickLines(), (QStringList{"[MainForm][sLEDBrightness][Shifter] Clicked",
                                         "[MainForm][sLEDBrightness][Shifter] Trackbar value: 128"}));
}

TEST_F(ClickLogTest, ACheckableGroupBoxLogsItsNextState)
{
    auto *group = FForm->findChild<QGroupBox *>(QStringLiteral("chkEnableLED"));
    // The point is near the bottom-right corner, inside the group and away from its title; the log
    // still gives False, the state after a toggle from checked.
    Click(group, Qt::LeftButton, {group->width() - 5, group->height() - 5});
    EXPECT_EQ(ClickLines(), (QStringList{"[FrameShifter][chkEnableLED][Shifter] Clicked",
                                         "[FrameShifter][chkEnableLED][Shifter] Checked: False"}));
}

// The Shifter page's five grid lines are line controls: a click on one tells where it stands, its
// top and then its left in the grid.
TEST_F(ClickLogTest, TheShifterGridLinesLogTheirPosition)
{
    // A host that reports the Shifter page as shown and ignores everything else.
    struct TQuietHost : IAccessoryPageHost
    {
        int ShownPage() const override { return pgShifter; }
        void SendQueue(TvDevice &, std::uint8_t, std::uint8_t) override {}
        void SetDetailText(const QString &) override {}
        void ShowBalloon(QWidget *, const QString &, int) override {}
    } host;
    // The window is enlarged so the 1400 by 600 shifter at top 300 fits inside it and its lines
    // can be clicked.
    FForm->resize(1400, 900);
    auto *shifter = new TFrameShifter(host, FForm.get());
    shifter->setGeometry(0, 300, 1400, 600);
    shifter->show();
    QApplication::processEvents();
    struct TCase
    {
        TFrameShifter::TLine Line;
        QPoint At; // on the drawn line, where no other line lies over it
        const char *Position;
    };
    const TCase cases[] = {{TFrameShifter::lnX1, {1, 30}, "0/59"},
                           {TFrameShifter::lnX2, {1, 30}, "0/112"},
                           {TFrameShifter::lnX3, {1, 30}, "0/175"},
                           {TFrameShifter::lnY1, {30, 1}, "82/0"},
                           {TFrameShifter::lnY2, {30, 1}, "164/0"}};
    for (const TCase &c : cases) {
        QWidget *line = shifter->Line(c.Line);
        SCOPED_TRACE(line->objectName().toStdString());
        const QString head =
            QStringLiteral("[FrameShifter][") + line->objectName() + QStringLiteral("][Shifter]");
        const qsizetype before = ClickLines().size();
        Click(line, Qt::LeftButton, c.At);
        EXPECT_EQ(ClickLines().mid(before),
                  (QStringList{head + QStringLiteral(" Clicked"),
                               head + QStringLiteral(" Line Pos: ") + QString::fromLatin1(c.Position)}));
    }
    // The shifter was built with host, which ends with this function, while FForm would otherwise
    // destroy the shifter later in tear-down; deleting it here keeps it from outliving host.
    delete shifter;
}

TEST_F(ClickLogTest, OnlyTheLeftButtonCountsAndOnlyWhileInstalled)
{
    // A right-button release logs nothing.
    Click(FCheck, Qt::RightButton);
    EXPECT_TRUE(ClickLines().isEmpty());

    // After Uninstall, a left click still toggles the box (unchecked to checked) but writes no
    // line.
    FLog.Uninstall();
    Click(FCheck);
    EXPECT_TRUE(ClickLines().isEmpty());
    EXPECT_TRUE(FCheck->isChecked());
}

TEST_F(ClickLogTest, WithoutAPageCallbackThePageIsEmpty)
{
    // With the callback cleared, the page bracket comes out empty.
    FLog.ShownPageCaption = nullptr;
    Click(FForm->findChild<QWidget *>(QStringLiteral("btnSave")));
    EXPECT_EQ(ClickLines(), QStringList{"[MainForm][btnSave][] Clicked"});
}

} // namespace
