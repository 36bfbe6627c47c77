/*
 * Builds the wheel base settings page and forwards its buttons to the wheel base view and profile
 * code. The page is laid out in three columns of group boxes. Each slider is stored in FSliders by
 * its TWbSlider value, which is how Slider() finds it later. A "Game Effects" panel sits outside
 * the layouts and slides over the bottom of the first column. Four timers made in the constructor
 * drive three things: repeated angle steps while a +/- button is held, a live angle readout while
 * the mouse is over the wheel picture, and clearing focus after the mouse leaves the panel. Until
 * Bind supplies the view and profile objects, the forwarding handlers do nothing, and each
 * optional callback (ShowGroupBalloon, SetDetailText, PrevWheelPos) is checked before use.
 */
#include "wheelbase/BasePage.h"

#include "core/BrixConfig.h"
#include "ui/BrixGroupBox.h"
#include "ui/FadingText.h"
#include "ui/PanelSlider.h"
#include "ui/TimerSource.h"
#include "wheelbase/FormSettings.h"
#include "wheelbase/WheelBaseCommands.h"
#include "wheelbase/WheelBaseProfiles.h"
#include "wheelbase/WheelBaseViewRecords.h"
#include "wheelbase/WheelPicture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// Shown in a balloon by GroupFilterClick when the filter group's caption glyph is clicked; the
// \r\n pairs break it into lines.
const QString TBasePage::FilterText = QStringLiteral(
    "Parameters for Biquad Low-Pass Filter:\r\n» Fc = Cutoff frequency. Fc is scaled based on sampling rate "
    "(half of the Fs)\r\n ■ 0 or Max = Pass through, no filtering applied  \r\n ■ 1 to Max - 1 = Low to high "
    "cutoff frequencies (Hz)\r\n» Fs = The sampling rate (Hz). See Hardware/FFB\r\n» Q  = Normalized quality "
    "factor. Higher value will increase filtering effect");
// Shown in a balloon by GroupUserEffectClick, the user effect group's counterpart of FilterText.
const QString TBasePage::UserEffectText =
    QStringLiteral("This creates a fabricated effect used in all user effects");

namespace {

// The sign in the captions of the groups that explain themselves when it is clicked.
QPixmap InfoGlyph()
{
    // The size comes from TBrixGroupBox::GlyphSize, but the drawing below uses fixed coordinates:
    // a 15-pixel disc from 0.5 to 15.5 with the white mark centred near x 8.
    QPixmap glyph(TBrixGroupBox::GlyphSize, TBrixGroupBox::GlyphSize);
    glyph.fill(Qt::transparent);
    QPainter painter(&glyph);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2F, 0x7F, 0xD8));
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setBrush(Qt::white);
    // A white dot over a white bar, both 2.2 wide and starting at x 7, so they line up in one
    // column on the blue disc.
    painter.drawEllipse(QRectF(7, 3, 2.2, 2.2));
    painter.drawRect(QRectF(7, 6.5, 2.2, 6.5));
    return glyph;
}

// The donation picture: a heart with the word under it.
QPixmap DonatePixmap()
{
    // 92 by 34 pixels: the rounded frame is inset by 1 so its 1.5-pixel pen is not clipped at the
    // edges.
    QPixmap picture(92, 34);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0xC8, 0x3A, 0x4A), 1.5));
    painter.setBrush(QColor(0xF2, 0xC1, 0x4E));
    painter.drawRoundedRect(QRectF(1, 1, 90, 32), 8, 8);
    QPainterPath heart;
    // The heart is two cubic curves mirrored about x 17, running from the point at (17, 26) to the
    // notch at (17, 12) and back.
    heart.moveTo(17, 26);
    heart.cubicTo(5, 18, 7, 7, 17, 12);
    heart.cubicTo(27, 7, 29, 18, 17, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xC8, 0x3A, 0x4A));
    painter.drawPath(heart);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(0x30, 0x20, 0x10));
    // The word takes the area from x 30 to 90, to the right of the heart, which spans about x 8 to
    // 26.
    painter.drawText(QRectF(30, 1, 60, 32), Qt::AlignCenter, QStringLiteral("Donate"));
    return picture;
}

// A picture that answers a click (a left-button release over it).
class TClickPicture final : public QLabel
{
public:
    using QLabel::QLabel;
    // Left empty, a click does nothing; the page sets it to open the donation page.
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent *Event) override
    {
        // Acts only when the release happens inside the picture, so a press dragged off it is no
        // click; the base handler runs either way.
        if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()) && OnClick)
            OnClick();
        QLabel::mouseReleaseEvent(Event);
    }
};

// Gives each of the four user checks its slot in FUserGroups; any other check gets -1. The slots
// are not in display order: Friction gets 2 and Inertia 1, while UserGroups lists Friction second.
int UserGroupIndex(TWbCheck Check)
{
    switch (Check) {
    case TWbCheck::UserDamper:
        return 0;
    case TWbCheck::UserInertia:
        return 1;
    case TWbCheck::UserFriction:
        return 2;
    case TWbCheck::UserSpring:
        return 3;
    default:
        return -1;
    }
}

// One user effect group: its check, the group's object name and caption, and for its Force and
// Gain sliders the FSliders slot and object name.
struct TUserGroupInfo
{
    TWbCheck Check;
    const char *Name;
    const char *Caption;
    TWbSlider Force;
    const char *ForceName;
    TWbSlider Gain;
    const char *GainName;
};

// In the order the page shows them.
constexpr TUserGroupInfo UserGroups[] = {
    {TWbCheck::UserDamper, "GroupUserDamper", "Damper", TWbSlider::UserDamperForce, "userDamperForce",
     TWbSlider::UserDamperGain, "userDamperGain"},
    {TWbCheck::UserFriction, "GroupUserFriction", "Friction", TWbSlider::UserFrictionForce, "userFrictionForce",
     TWbSlider::UserFrictionGain, "userFrictionGain"},
    {TWbCheck::UserInertia, "GroupUserInertia", "Inertia", TWbSlider::UserInertiaForce, "userInertiaForce",
     TWbSlider::UserInertiaGain, "userInertiaGain"},
    {TWbCheck::UserSpring, "GroupUserSpring", "Spring", TWbSlider::UserSpringForce, "userSpringForce",
     TWbSlider::UserSpringGain, "userSpringGain"},
};

// One row of the Game Effects panel: its label, its FSliders slot and the slider's object name.
struct TGameEffectInfo
{
    const char *Caption;
    TWbSlider Slider;
    const char *Name;
};

// Each entry becomes a 0 to 100 slider starting at 100, in this order from the top of the panel.
constexpr TGameEffectInfo GameEffects[] = {
    {"Constant Gain", TWbSlider::ConstantGain, "sConstantGain"},
    {"Ramp Gain", TWbSlider::RampGain, "sRampGain"},
    {"Square Gain", TWbSlider::SquareGain, "sSquareGain"},
    {"Sine Gain", TWbSlider::SineGain, "sSineGain"},
    {"Triangle Gain", TWbSlider::TriangleGain, "sTriangleGain"},
    {"Sawtooth Up", TWbSlider::SawtoothUpGain, "sSawtoothUpGain"},
    {"Sawtooth Down", TWbSlider::SawtoothDownGain, "sSawtoothDownGain"},
    {"Spring Gain", TWbSlider::SpringGain, "sSpringGain"},
    {"Damper Gain", TWbSlider::DamperGain, "sDamperGain"},
    {"Inertia Gain", TWbSlider::InertiaGain, "sInertiaGain"},
    {"Friction Gain", TWbSlider::FrictionGain, "sFrictionGain"},
};

// The button gets its parent here, so Qt deletes it along with the parent.
QPushButton *NewButton(const QString &Caption, const QString &Name, QWidget *Parent)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    return button;
}

} // namespace

// All four timers are created disabled from the shared timer source. They are given their
// intervals and callbacks here, and only press, release, enter and leave handlers switch them on
// and off.
TBasePage::TBasePage(QWidget *Parent)
    : QWidget(Parent), FIncAngle(TimerSource().CreateTimer()), FDecAngle(TimerSource().CreateTimer()),
      FWheelAngle(TimerSource().CreateTimer()), FDefocus(TimerSource().CreateTimer())
{
    setObjectName(QStringLiteral("TabBase"));
    FIncAngle->SetInterval(AngleRepeatMs);
    FIncAngle->SetOnTimer([this] { IncAngleTimer(); });
    FDecAngle->SetInterval(AngleRepeatMs);
    FDecAngle->SetOnTimer([this] { DecAngleTimer(); });
    FWheelAngle->SetInterval(WheelAngleMs);
    FWheelAngle->SetOnTimer([this] { timWheelAngleTimer(); });
    FDefocus->SetInterval(DefocusMs);
    FDefocus->SetOnTimer([this] { DefocusTimerTimer(); });
    CreateControls();
}

TBasePage::~TBasePage()
{
    // The slider's timers must not move a panel that is being destroyed.
    if (FGameEffectSlider)
        FGameEffectSlider->Stop();
}

// Neither object is owned by the page. Either may be null, and every handler that uses one checks
// it first.
void TBasePage::Bind(IWheelBaseView *View, TWheelBaseProfiles *Profiles)
{
    FView = View;
    FProfilesCode = Profiles;
}

// Adds a label and slider on one grid row and records the slider under Which. The page step is a
// tenth of the range but at least 1: 0..10000 gives 1000, 0..100 gives 10, and 0..5 gives 0,
// raised to 1. A second row with the same Which replaces the first in FSliders.
QSlider *TBasePage::AddSliderRow(QWidget *Owner, QGridLayout *Grid, int Row, const QString &Caption,
                                 TWbSlider Which, const QString &Name, int Min, int Max, int Value)
{
    auto *label = new QLabel(Caption, Owner);
    auto *slider = new QSlider(Qt::Horizontal, Owner);
    slider->setObjectName(Name);
    slider->setRange(Min, Max);
    slider->setValue(Value);
    slider->setPageStep(std::max(1, (Max - Min) / 10));
    Grid->addWidget(label, Row, 0);
    Grid->addWidget(slider, Row, 1);
    FSliders[static_cast<int>(Which)] = slider;
    return slider;
}

void TBasePage::CreateControls()
{
    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(6, 6, 6, 6);
    columns->setSpacing(6);

    // ---- first column: steering, overall force, force settings
    auto *first = new QVBoxLayout();
    {
        auto *group = new TBrixGroupBox(QStringLiteral("Steering"), this);
        group->setObjectName(QStringLiteral("GroupSteering"));
        auto *grid = new QGridLayout(group);
        auto *slider = new QSlider(Qt::Horizontal, group);
        slider->setObjectName(QStringLiteral("sMaxAngle"));
        // The range runs from MinSteeringAngle to DefaultSteeringMaximum in steps and ticks of 90,
        // starting at 900; SetSteeringMaximum moves the top later.
        slider->setRange(MinSteeringAngle, DefaultSteeringMaximum);
        slider->setSingleStep(90);
        slider->setPageStep(90);
        slider->setTickInterval(90);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setValue(900);
        // The value balloon reads this slider in degrees.
        slider->setProperty("Tag", DefaultSteeringMaximum);
        FSliders[static_cast<int>(TWbSlider::MaxAngle)] = slider;
        FDecWheel = NewButton(QStringLiteral("-"), QStringLiteral("btnDecWheel"), group);
        FIncWheel = NewButton(QStringLiteral("+"), QStringLiteral("btnIncWheel"), group);
        for (QPushButton *button : {FDecWheel, FIncWheel})
            button->setFixedWidth(32);
        FAngleInput = new QSpinBox(group);
        FAngleInput->setObjectName(QStringLiteral("AngleInput"));
        FAngleInput->setRange(MinSteeringAngle, DefaultSteeringMaximum);
        FAngleInput->setValue(900);
        FAngleInput->setAlignment(Qt::AlignCenter);
        auto *centerize = FCenterize =
            NewButton(QStringLiteral("Centerize"), QStringLiteral("btnCenterize"), group);
        auto *calibrate = FCalibrate =
            NewButton(QStringLiteral("Calibrate"), QStringLiteral("btnCalibrate"), group);
        grid->addWidget(slider, 0, 0, 1, 3);
        grid->addWidget(FDecWheel, 1, 0);
        grid->addWidget(FAngleInput, 1, 1);
        grid->addWidget(FIncWheel, 1, 2);
        grid->addWidget(centerize, 2, 0, 1, 2);
        grid->addWidget(calibrate, 2, 2);
        grid->setColumnStretch(1, 1);

        // The edit follows the slider, whoever moved it.
        connect(slider, &QSlider::valueChanged, this, [this](int value) {
            const QSignalBlocker block(FAngleInput);
            FAngleInput->setValue(value);
        });
        connect(FAngleInput, &QSpinBox::valueChanged, this, [this] { AngleInputChange(); });
        // Holding a button runs the repeat timer from press to release, and the click that ends
        // the press adds one more step of its own.
        connect(FDecWheel, &QPushButton::pressed, this, &TBasePage::btnDecWheelMouseDown);
        connect(FDecWheel, &QPushButton::released, this, &TBasePage::btnDecWheelMouseUp);
        connect(FDecWheel, &QPushButton::clicked, this, &TBasePage::btnDecWheelClick);
        connect(FIncWheel, &QPushButton::pressed, this, &TBasePage::btnIncWheelMouseDown);
        connect(FIncWheel, &QPushButton::released, this, &TBasePage::btnIncWheelMouseUp);
        connect(FIncWheel, &QPushButton::clicked, this, &TBasePage::btnIncWheelClick);
        connect(centerize, &QPushButton::clicked, this, &TBasePage::btnCenterizeClick);
        connect(calibrate, &QPushButton::clicked, this, &TBasePage::btnCalibrateClick);
        first->addWidget(group);
    }
    {
        // This group has no caption; it holds the overall force slider (0 to 100, starting at 30)
        // and the reverse force box.
        auto *group = new TBrixGroupBox(this);
        group->setObjectName(QStringLiteral("GroupOverall"));
        auto *grid = new QGridLayout(group);
        AddSliderRow(group, grid, 0, QStringLiteral("Overall"), TWbSlider::Overall, QStringLiteral("sOverall"), 0, 100,
                     30);
        FReverseForce = new QCheckBox(QStringLiteral("Reverse Force"), group);
        FReverseForce->setObjectName(QStringLiteral("chkReverseForce"));
        grid->addWidget(FReverseForce, 1, 0, 1, 2);
        first->addWidget(group);
    }
    {
        auto *group = new TBrixGroupBox(QStringLiteral("Force Settings"), this);
        group->setObjectName(QStringLiteral("GroupForce"));
        auto *grid = new QGridLayout(group);
        // The three force sliders share the 0 to 10000 scale.
        AddSliderRow(group, grid, 0, QStringLiteral("Stop Force"), TWbSlider::StopForce, QStringLiteral("sStopForce"),
                     0, 10000, 1500);
        AddSliderRow(group, grid, 1, QStringLiteral("Min Force"), TWbSlider::MinForce, QStringLiteral("sMinForce"), 0,
                     10000, 0);
        AddSliderRow(group, grid, 2, QStringLiteral("Max Force"), TWbSlider::MaxForce, QStringLiteral("sMaxForce"), 0,
                     10000, 10000);
        first->addWidget(group);
    }
    first->addStretch(1);
    // Room for the collapsed "Game Effects" panel, which lies over the bottom of this column.
    first->addSpacing(GameEffectHeaderHeight + 2);

    // ---- second column: low-pass filter, profiles
    auto *second = new QVBoxLayout();
    {
        // The glyph makes the caption clickable; the group's Clicked signal carries the point
        // passed on to the balloon.
        FGroupFilter = new TBrixGroupBox(QStringLiteral("Low-pass Filter"), this);
        FGroupFilter->setObjectName(QStringLiteral("GroupFilter"));
        FGroupFilter->SetCaptionGlyph(InfoGlyph());
        auto *grid = new QGridLayout(FGroupFilter);
        AddSliderRow(FGroupFilter, grid, 0, QStringLiteral("Overall Fc"), TWbSlider::OverallFilter,
                     QStringLiteral("sOverallFilter"), 0, FilterDesignMaximum, 0);
        AddSliderRow(FGroupFilter, grid, 1, QStringLiteral("Damper Fc"), TWbSlider::DamperFilter,
                     QStringLiteral("sDamperFilter"), 0, FilterDesignMaximum, 200);
        AddSliderRow(FGroupFilter, grid, 2, QStringLiteral("Inertia Fc"), TWbSlider::InertiaFilter,
                     QStringLiteral("sInertiaFilter"), 0, FilterDesignMaximum, 200);
        AddSliderRow(FGroupFilter, grid, 3, QStringLiteral("Friction Fc"), TWbSlider::FrictionFilter,
                     QStringLiteral("sFrictionFilter"), 0, FilterDesignMaximum, 200);
        grid->addWidget(new QLabel(QStringLiteral("Q Factor"), FGroupFilter), 4, 0);
        // Starts at 0.7071, written through QFactorToText so the text matches what the page writes
        // for other values.
        FQFactor = new QLineEdit(QFactorToText(0.7071F), FGroupFilter);
        FQFactor->setObjectName(QStringLiteral("edtQFactor"));
        FQFactor->setMaximumWidth(90);
        grid->addWidget(FQFactor, 4, 1, Qt::AlignLeft);
        connect(FGroupFilter, &TBrixGroupBox::Clicked, this, &TBasePage::GroupFilterClick);
        second->addWidget(FGroupFilter);
    }
    {
        auto *group = new TBrixGroupBox(QStringLiteral("Profiles"), this);
        group->setObjectName(QStringLiteral("GroupProfiles"));
        auto *grid = new QGridLayout(group);
        FProfiles = new QComboBox(group);
        FProfiles->setObjectName(QStringLiteral("cProfiles"));
        // Lists DeviceProfileCount entries named "Profile 1" upward. QComboBox emits activated
        // only when the user picks an entry, so setting the index in code loads no profile.
        for (int i = 1; i <= DeviceProfileCount; ++i)
            FProfiles->addItem(QStringLiteral("Profile %1").arg(i));
        auto *rename = FRenameProfile =
            NewButton(QStringLiteral("…"), QStringLiteral("btnRenameProfile"), group);
        auto *add = NewButton(QStringLiteral("+"), QStringLiteral("btnAddProfile"), group);
        auto *remove = FDeleteProfile =
            NewButton(QStringLiteral("×"), QStringLiteral("btnDeleteProfile"), group);
        for (QPushButton *button : {rename, add, remove})
            button->setFixedWidth(30);
        auto *save = FSaveProfile =
            NewButton(QStringLiteral("Save"), QStringLiteral("btnSaveProfile"), group);
        auto *load = FLoadProfile =
            NewButton(QStringLiteral("Load"), QStringLiteral("btnLoadProfile"), group);
        auto *apply = FApply = NewButton(QStringLiteral("Apply"), QStringLiteral("btnApply"), group);
        grid->addWidget(FProfiles, 0, 0, 1, 3);
        auto *edits = new QHBoxLayout();
        edits->setSpacing(2);
        edits->addWidget(rename);
        edits->addWidget(add);
        edits->addWidget(remove);
        grid->addLayout(edits, 0, 3);
        grid->addWidget(save, 1, 0);
        grid->addWidget(load, 1, 1);
        grid->addWidget(apply, 1, 2, 1, 2);
        connect(FProfiles, &QComboBox::activated, this, [this] { cProfilesChange(); });
        connect(rename, &QPushButton::clicked, this, &TBasePage::btnRenameProfileClick);
        connect(add, &QPushButton::clicked, this, &TBasePage::btnAddProfileClick);
        connect(remove, &QPushButton::clicked, this, &TBasePage::btnDeleteProfileClick);
        connect(save, &QPushButton::clicked, this, &TBasePage::btnSaveProfileClick);
        connect(load, &QPushButton::clicked, this, &TBasePage::btnLoadProfileClick);
        connect(apply, &QPushButton::clicked, this, &TBasePage::btnApplyClick);
        second->addWidget(group);
    }
    second->addStretch(1);

    // ---- third column: user effects
    auto *userEffects = new TBrixGroupBox(QStringLiteral("User Effects"), this);
    userEffects->setObjectName(QStringLiteral("GroupUserEffects"));
    {
        auto *grid = new QGridLayout(userEffects);
        // Two groups per row: Damper at (0, 0), Friction at (0, 1), Inertia at (1, 0) and Spring
        // at (1, 1); the effect group takes row 2 across both columns.
        for (std::size_t i = 0; i < std::size(UserGroups); ++i) {
            const TUserGroupInfo &info = UserGroups[i];
            auto *group = new TBrixGroupBox(QString::fromLatin1(info.Caption), userEffects);
            group->setObjectName(QString::fromLatin1(info.Name));
            group->setCheckable(true);
            // Checked before toggled is connected, so no handler runs here; the sliders start
            // enabled, which matches a checked group.
            group->setChecked(true);
            auto *inner = new QGridLayout(group);
            inner->setContentsMargins(6, 2, 6, 2);
            inner->setVerticalSpacing(0);
            AddSliderRow(group, inner, 0, QStringLiteral("Force"), info.Force, QString::fromLatin1(info.ForceName), 0,
                         10000, 10000);
            AddSliderRow(group, inner, 1, QStringLiteral("Gain"), info.Gain, QString::fromLatin1(info.GainName), 0,
                         100, 100);
            // Stored by UserGroupIndex rather than by i, so UserGroup(Check) finds the group
            // whatever the display order.
            FUserGroups[UserGroupIndex(info.Check)] = group;
            const TWbCheck check = info.Check;
            connect(group, &QGroupBox::toggled, this, [this, check] { GroupUserCheckBoxChanged(check); });
            grid->addWidget(group, static_cast<int>(i) / 2, static_cast<int>(i) % 2);
        }
        FGroupUserEffect = new TBrixGroupBox(QStringLiteral("      Effect"), userEffects);
        FGroupUserEffect->setObjectName(QStringLiteral("GroupUserEffect"));
        FGroupUserEffect->SetCaptionGlyph(InfoGlyph());
        auto *inner = new QGridLayout(FGroupUserEffect);
        inner->setContentsMargins(6, 2, 6, 2);
        inner->setVerticalSpacing(0);
        AddSliderRow(FGroupUserEffect, inner, 0, QStringLiteral("Offset"), TWbSlider::UserEffectOffset,
                     QStringLiteral("userEffectOffset"), 0, 10000, 0);
        AddSliderRow(FGroupUserEffect, inner, 1, QStringLiteral("Gain"), TWbSlider::UserEffectGain,
                     QStringLiteral("userEffectGain"), 0, 10000, 10000);
        AddSliderRow(FGroupUserEffect, inner, 2, QStringLiteral("Saturation"), TWbSlider::UserEffectSaturation,
                     QStringLiteral("userEffectSaturation"), 0, 10000, 10000);
        AddSliderRow(FGroupUserEffect, inner, 3, QStringLiteral("Coefficient"), TWbSlider::UserEffectCoefficient,
                     QStringLiteral("userEffectCoefficient"), 0, 10000, 10000);
        connect(FGroupUserEffect, &TBrixGroupBox::Clicked, this, &TBasePage::GroupUserEffectClick);
        grid->addWidget(FGroupUserEffect, 2, 0, 1, 2);
    }
    auto *third = new QVBoxLayout();
    third->addWidget(userEffects);
    {
        auto *group = new TBrixGroupBox(this);
        group->setObjectName(QStringLiteral("GroupWheel"));
        auto *box = new QVBoxLayout(group);
        FWheel = new TWheelPicture(group);
        FAnimate = new QCheckBox(QStringLiteral("Enable animation"), group);
        FAnimate->setObjectName(QStringLiteral("chkAnimate"));
        box->addWidget(FWheel, 0, Qt::AlignHCenter);
        box->addWidget(FAnimate, 0, Qt::AlignHCenter);
        connect(FAnimate, &QCheckBox::clicked, this, &TBasePage::chkAnimateClick);
        connect(FWheel, &TWheelPicture::Entered, this, &TBasePage::DstImgMouseEnter);
        connect(FWheel, &TWheelPicture::DoubleClicked, this, &TBasePage::DstImgDblClick);
        connect(FWheel, &TWheelPicture::Left, this, &TBasePage::DstImgMouseLeave);
        // Index 2 puts the wheel picture after the filter and profile groups but before the second
        // column's stretch.
        second->insertWidget(2, group, 0, Qt::AlignHCenter);
    }
    {
        // The program's information text (filled by the wheel base's module), and the donation
        // picture under it while there is a donation page.
        FInfoText = new TFadingText(this);
        FInfoText->setObjectName(QStringLiteral("BaseInfoText"));
        third->addWidget(FInfoText, 1);
        // Stays hidden until SetDonateHandler supplies a handler.
        auto *donate = new TClickPicture(this);
        donate->setObjectName(QStringLiteral("donateMe"));
        donate->setPixmap(DonatePixmap());
        donate->setToolTip(QStringLiteral("Opens the donation page in the browser"));
        donate->OnClick = [this] { donateMeClick(); };
        donate->hide();
        FDonateMe = donate;
        third->addWidget(FDonateMe, 0, Qt::AlignHCenter);
    }

    // The stretch factors share spare width 10 : 9 : 12 among the columns.
    columns->addLayout(first, 10);
    columns->addLayout(second, 9);
    columns->addLayout(third, 12);

    // Made after the columns so the panel lies over their widgets.
    CreateGameEffectPanel();
}

QWidget *TBasePage::CreateGameEffectPanel()
{
    // A child of the page but in no layout: PlaceGameEffectPanel alone sets its geometry, on
    // creation and on every resize.
    FGameEffectPanel = new QFrame(this);
    FGameEffectPanel->setObjectName(QStringLiteral("gameEffectPanel"));
    FGameEffectPanel->setFrameShape(QFrame::StyledPanel);
    FGameEffectPanel->setAutoFillBackground(true);
    auto *box = new QVBoxLayout(FGameEffectPanel);
    box->setContentsMargins(0, 0, 0, 4);
    box->setSpacing(0);
    auto *header = new QPushButton(QStringLiteral("Game Effects"), FGameEffectPanel);
    header->setObjectName(QStringLiteral("gameEffectPanelHeader"));
    header->setFixedHeight(GameEffectHeaderHeight);
    header->setFocusPolicy(Qt::NoFocus);
    box->addWidget(header);
    auto *body = new QWidget(FGameEffectPanel);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(12, 4, 12, 4);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (const TGameEffectInfo &effect : GameEffects)
        AddSliderRow(body, grid, row++, QString::fromLatin1(effect.Caption), effect.Slider,
                     QString::fromLatin1(effect.Name), 0, 100, 100);
    box->addWidget(body, 1);
    // Enter and Leave on the panel arrive through eventFilter and drive the defocus timer.
    FGameEffectPanel->installEventFilter(this);

    // The slider moves the panel between MinPos, where it is rolled out, and MaxPos, where only
    // the header shows; PlaceGameEffectPanel sets both.
    FGameEffectSlider = std::make_unique<TPanelSlider>();
    FGameEffectSlider->SetDirection(TSlideDirection::sdVertical);
    FGameEffectSlider->SetAnimationFactor(2.0F);
    FGameEffectSlider->SetAutoClose(true);
    FGameEffectSlider->SetPanel(FGameEffectPanel);
    FGameEffectSlider->Activate();
    // The header's click starts the slider's run; SetAutoClose is also turned on above.
    connect(header, &QPushButton::clicked, this, [this] { FGameEffectSlider->Run(); });
    // Places the panel at the page's current height; resizeEvent places it again once the page has
    // its real size.
    PlaceGameEffectPanel();
    return FGameEffectPanel;
}

void TBasePage::PlaceGameEffectPanel()
{
    if (FGameEffectPanel == nullptr)
        return;
    // Collapsed, only the header shows at the bottom of the first column; rolled out, the whole
    // panel stands over the column.
    const bool rolledOut = FGameEffectPanel->y() == FGameEffectSlider->MinPos() && FGameEffectSlider->MinPos() != 0;
    // As wide as the Force Settings group (the parent of the Stop Force slider), and never
    // narrower than 280.
    const int width = FSliders[static_cast<int>(TWbSlider::StopForce)]->parentWidget()->width();
    // Collapsed leaves only the header above a 6-pixel bottom margin: on a page 600 high, the top
    // is 600 minus the header height minus 6. Rolled out, the top is clamped at 0 so a short page
    // cannot push the panel above its top edge.
    const int collapsed = height() - GameEffectHeaderHeight - 6;
    const int shown = std::max(0, height() - GameEffectPanelHeight - 6);
    FGameEffectSlider->SetMaxPos(collapsed);
    FGameEffectSlider->SetMinPos(shown);
    // During a run the current y is kept, so a resize does not make the panel jump mid-slide;
    // otherwise it snaps to whichever end it was at.
    FGameEffectPanel->setGeometry(6, FGameEffectSlider->Running() ? FGameEffectPanel->y() : (rolledOut ? shown : collapsed),
                                  std::max(width, 280), GameEffectPanelHeight);
    // Keeps the panel above the column widgets it overlaps.
    FGameEffectPanel->raise();
}

void TBasePage::resizeEvent(QResizeEvent *Event)
{
    QWidget::resizeEvent(Event);
    PlaceGameEffectPanel();
}

bool TBasePage::eventFilter(QObject *Watched, QEvent *Event)
{
    // Only the panel's own Enter and Leave are acted on; the base filter's answer is returned so
    // no event is swallowed.
    if (Watched == FGameEffectPanel) {
        if (Event->type() == QEvent::Enter)
            gameEffectPanelMouseEnter();
        else if (Event->type() == QEvent::Leave)
            gameEffectPanelMouseLeave();
    }
    return QWidget::eventFilter(Watched, Event);
}

TBrixGroupBox *TBasePage::UserGroup(TWbCheck Check) const
{
    const int index = UserGroupIndex(Check);
    // Null for any check that is not one of the four user groups.
    return index < 0 ? nullptr : FUserGroups[index];
}

int TBasePage::SetSteeringMaximum(int Maximum)
{
    // Below the minimum Qt would drag the minimum down with the maximum (a range of one angle
    // that could never be changed back from the page).
    const int maximum = std::clamp(Maximum, MinSteeringAngle, MaxSteeringAngle);
    // Returns the clamped value, so a caller that asked for more than MaxSteeringAngle learns the
    // maximum actually set. QSlider pulls a value above the new maximum down to it.
    Slider(TWbSlider::MaxAngle)->setMaximum(maximum);
    return maximum;
}

void TBasePage::SetFilterMaximum(int Maximum)
{
    // All four filter sliders share one maximum.
    for (TWbSlider which : {TWbSlider::OverallFilter, TWbSlider::DamperFilter, TWbSlider::InertiaFilter,
                            TWbSlider::FrictionFilter})
        Slider(which)->setMaximum(Maximum);
}

// ---- handlers --------------------------------------------------------------------------------

void TBasePage::btnApplyClick()
{
    // A Q factor that is not a number stops both writes.
    if (FView != nullptr)
        SendWheelBaseAndUserEffects(*FView);
}

// Does nothing until Bind has supplied a view.
void TBasePage::btnCalibrateClick()
{
    if (FView != nullptr)
        CalibrateWheelBase(*FView);
}

// Does nothing until Bind has supplied a view.
void TBasePage::btnCenterizeClick()
{
    if (FView != nullptr)
        CenterizeWheelBase(*FView);
}

void TBasePage::StepAngle(int Sign)
{
    // Read at every step: a change in the settings file counts from the next step.
    constexpr int fallback = TFormSettings::DefaultAngleStep;
    // Without a Config the step is TFormSettings::DefaultAngleStep, so the buttons still move by
    // that amount.
    const int step = Config != nullptr
                         ? Config->ReadInteger(QStringLiteral("Base"), QStringLiteral("WheelAngleStep"), fallback)
                         : fallback;
    QSlider *slider = Slider(TWbSlider::MaxAngle);
    // The slider keeps the position within its range.
    slider->setValue(slider->value() + Sign * step);
}

void TBasePage::btnDecWheelClick()
{
    StepAngle(-1);
}

void TBasePage::btnIncWheelClick()
{
    StepAngle(1);
}

void TBasePage::btnDecWheelMouseDown()
{
    // Starts repeated decrements every AngleRepeatMs until the button is released.
    FDecAngle->SetEnabled(true);
}

void TBasePage::btnDecWheelMouseUp()
{
    FDecAngle->SetEnabled(false);
}

void TBasePage::btnIncWheelMouseDown()
{
    // Starts repeated increments every AngleRepeatMs until the button is released.
    FIncAngle->SetEnabled(true);
}

void TBasePage::btnIncWheelMouseUp()
{
    FIncAngle->SetEnabled(false);
}

void TBasePage::DecAngleTimer()
{
    btnDecWheelClick();
}

void TBasePage::IncAngleTimer()
{
    btnIncWheelClick();
}

void TBasePage::AngleInputChange()
{
    // The slider's valueChanged writes back to the spin box under a blocker, so this does not call
    // itself again.
    Slider(TWbSlider::MaxAngle)->setValue(static_cast<int>(std::trunc(FAngleInput->value())));
}

void TBasePage::chkAnimateClick()
{
    // Stored under General/AnimatedWheel only when a Config exists. clicked fires for user clicks,
    // not for setChecked.
    if (Config != nullptr)
        Config->WriteBool(QStringLiteral("General"), QStringLiteral("AnimatedWheel"), FAnimate->isChecked());
}

void TBasePage::SetWheelTestAction(QAction *Action)
{
    FWheelTestAction = Action;
    if (Action == nullptr)
        return;
    // While its entry is disabled the picture tells why.
    const auto follow = [this] {
        if (FWheelTestAction != nullptr)
            FWheel->setToolTip(FWheelTestAction->isEnabled() ? QString() : FWheelTestAction->toolTip());
    };
    // QAction::changed fires on changes to enabled state and tooltip, so the picture's tooltip
    // keeps up; follow() then sets it once at the start.
    connect(Action, &QAction::changed, this, follow);
    follow();
}

void TBasePage::DstImgDblClick()
{
    // A double click on the wheel runs the same action as its menu entry, unless no action was
    // given.
    if (FWheelTestAction != nullptr)
        FWheelTestAction->trigger();
}

void TBasePage::SetDonateHandler(std::function<void()> Handler)
{
    FDonateHandler = std::move(Handler);
    // An empty function hides the picture again, so it shows exactly while a handler is set.
    FDonateMe->setVisible(static_cast<bool>(FDonateHandler));
}

void TBasePage::donateMeClick()
{
    if (FDonateHandler)
        FDonateHandler();
}

void TBasePage::DstImgMouseEnter()
{
    // The angle readout refreshes every WheelAngleMs while the mouse is over the wheel picture.
    FWheelAngle->SetEnabled(true);
}

void TBasePage::DstImgMouseLeave()
{
    FWheelAngle->SetEnabled(false);
}

void TBasePage::timWheelAngleTimer()
{
    // Shows the angle in degrees; without PrevWheelPos it shows 0°.
    if (SetDetailText)
        SetDetailText(QString::number(PrevWheelPos ? PrevWheelPos() : 0) + QChar(0x00B0));
}

void TBasePage::gameEffectPanelMouseEnter()
{
    // Coming back over the panel cancels a pending defocus.
    FDefocus->SetEnabled(false);
}

void TBasePage::gameEffectPanelMouseLeave()
{
    // Once the mouse has been off the panel for DefocusMs, DefocusTimerTimer clears the focus.
    FDefocus->SetEnabled(true);
}

void TBasePage::DefocusTimerTimer()
{
    // A slider of the panel keeps the keyboard otherwise, and the arrow keys would move it.
    if (QWidget *focused = window()->focusWidget())
        focused->clearFocus();
    // Disabling itself makes the timer fire once per leave.
    FDefocus->SetEnabled(false);
}

void TBasePage::GroupUserCheckBoxChanged(TWbCheck Check)
{
    TBrixGroupBox *group = UserGroup(Check);
    if (group == nullptr)
        return;
    // Finds the entry for Check and enables or disables its Force and Gain sliders to match the
    // group's check box.
    for (const TUserGroupInfo &info : UserGroups) {
        if (info.Check != Check)
            continue;
        Slider(info.Force)->setEnabled(group->isChecked());
        Slider(info.Gain)->setEnabled(group->isChecked());
    }
}

void TBasePage::GroupFilterClick(const QPoint &At)
{
    if (ShowGroupBalloon)
        ShowGroupBalloon(FGroupFilter, FilterText, 0, 100, At);
}

void TBasePage::GroupUserEffectClick(const QPoint &At)
{
    // Same as GroupFilterClick, with the user effect text and its own two numbers for the balloon.
    if (ShowGroupBalloon)
        ShowGroupBalloon(FGroupUserEffect, UserEffectText, -10, 50, At);
}

void TBasePage::btnSaveProfileClick()
{
    // Each profile button passes straight to the profile code, and does nothing until Bind has
    // supplied it.
    if (FProfilesCode != nullptr)
        FProfilesCode->btnSaveProfileClick();
}

void TBasePage::btnLoadProfileClick()
{
    if (FProfilesCode != nullptr)
        FProfilesCode->LoadSelectedProfile();
}

void TBasePage::btnAddProfileClick()
{
    if (FProfilesCode != nullptr)
        FProfilesCode->AddProfile();
}

void TBasePage::btnDeleteProfileClick()
{
    if (FProfilesCode != nullptr)
        FProfilesCode->DeleteProfile();
}

void TBasePage::btnRenameProfileClick()
{
    if (FProfilesCode != nullptr)
        FProfilesCode->btnRenameProfileClick();
}

void TBasePage::cProfilesChange()
{
    // Reached only through activated, that is, when the user picks a profile from the list.
    if (FProfilesCode != nullptr)
        FProfilesCode->LoadCustomProfile();
}
