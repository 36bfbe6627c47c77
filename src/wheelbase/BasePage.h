#pragma once
// The Base page (page number 1): steering range, overall force, the roll-out "Game Effects" panel,
// force settings, low-pass filters, user effects, the profile group and the wheel picture, with the
// handlers of its buttons, switches, timers and picture.
//
// The page's controls are read and written through TWheelBasePageView (IWheelBaseView). The main
// window binds the view and the profile code once both exist, and hands in what belongs to it: the
// group-box balloon, the status bar's detail panel and the wheel angle drawn last.

#include "wheelbase/WheelBaseView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class ITimer;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;
class TBrixGroupBox;
class TFadingText;
class TPanelSlider;
class TWheelBaseProfiles;
class TWheelPicture;

class TBasePage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int SliderCount = static_cast<int>(TWbSlider::UserEffectCoefficient) + 1;
    static constexpr int AngleRepeatMs = 100;
    static constexpr int WheelAngleMs = 500;
    static constexpr int DefocusMs = 3000;
    static constexpr int GameEffectPanelHeight = 355;
    static constexpr int GameEffectHeaderHeight = 24;
    static constexpr int MinSteeringAngle = 180;
    static constexpr int DefaultSteeringMaximum = 1080;
    // The largest steering range the Preferences can set.
    static constexpr int MaxSteeringAngle = 7200;
    // The filter sliders' own range, before a force-feedback rate limits them.
    static constexpr int FilterDesignMaximum = 10000;

    explicit TBasePage(QWidget *Parent = nullptr);
    ~TBasePage() override;

    // What the handlers act on; both must outlive the page's use of them.
    void Bind(IWheelBaseView *View, TWheelBaseProfiles *Profiles);

    // Shows the main window's balloon for a group box (TMainForm::ShowGroupBalloon): box, text,
    // offset across and down, and the mouse position in the box's client coordinates.
    std::function<void(TBrixGroupBox *Box, const QString &Text, int Across, int Down, const QPoint &At)>
        ShowGroupBalloon;
    // Writes the status bar's detail panel (panel 2).
    std::function<void(const QString &Text)> SetDetailText;
    // The wheel angle drawn last (the reply dispatcher's FPrevWheelPos).
    std::function<int()> PrevWheelPos;

    // ---- controls
    QSlider *Slider(TWbSlider Which) const { return FSliders[static_cast<int>(Which)]; }
    QSpinBox *AngleInput() const { return FAngleInput; }
    QPushButton *DecWheelButton() const { return FDecWheel; }
    QPushButton *IncWheelButton() const { return FIncWheel; }
    QCheckBox *ReverseForceCheck() const { return FReverseForce; }
    QCheckBox *AnimateCheck() const { return FAnimate; }
    QLineEdit *QFactorEdit() const { return FQFactor; }
    QComboBox *Profiles() const { return FProfiles; }
    // The profile group's buttons that the UI-state rules enable.
    QPushButton *RenameProfileButton() const { return FRenameProfile; }
    QPushButton *LoadProfileButton() const { return FLoadProfile; }
    QPushButton *SaveProfileButton() const { return FSaveProfile; }
    QPushButton *DeleteProfileButton() const { return FDeleteProfile; }
    // The buttons that send to the wheel base at once: Apply, Centerize, Calibrate.
    QPushButton *ApplyButton() const { return FApply; }
    QPushButton *CenterizeButton() const { return FCenterize; }
    QPushButton *CalibrateButton() const { return FCalibrate; }
    TBrixGroupBox *UserGroup(TWbCheck Check) const;
    TBrixGroupBox *FilterGroup() const { return FGroupFilter; }
    TBrixGroupBox *UserEffectGroup() const { return FGroupUserEffect; }
    TWheelPicture *WheelPicture() const { return FWheel; }
    // The program's information text under the user effects: three lines that fade in.
    TFadingText *InfoText() const { return FInfoText; }
    // The donation picture (donateMe): shown only while it has a page to open.
    QLabel *DonatePicture() const { return FDonateMe; }
    QFrame *GameEffectPanel() const { return FGameEffectPanel; }
    TPanelSlider *GameEffectSlider() const { return FGameEffectSlider.get(); }
    // The page's timers: IncAngle, DecAngle, timWheelAngle, DefocusTimer.
    ITimer *IncAngle() const { return FIncAngle.get(); }
    ITimer *DecAngle() const { return FDecAngle.get(); }
    ITimer *timWheelAngle() const { return FWheelAngle.get(); }
    ITimer *DefocusTimer() const { return FDefocus.get(); }

    // The steering slider's maximum (Base/WheelMaxAngle), held within MinSteeringAngle ..
    // MaxSteeringAngle; returns the maximum the slider got.
    int SetSteeringMaximum(int Maximum);
    // The maximum of the four filter sliders (half the FFB refresh rate while the page is shown,
    // FilterDesignMaximum while the rate is not known).
    void SetFilterMaximum(int Maximum);

    // ---- handlers
    void btnApplyClick();
    void btnCalibrateClick();
    void btnCenterizeClick();
    void btnDecWheelClick();
    void btnIncWheelClick();
    void btnDecWheelMouseDown();
    void btnDecWheelMouseUp();
    void btnIncWheelMouseDown();
    void btnIncWheelMouseUp();
    void DecAngleTimer();
    void IncAngleTimer();
    void AngleInputChange();
    void chkAnimateClick();
    // The double click on the wheel picture runs the wheel-animation test's entry (which does
    // nothing while it is disabled).
    void DstImgDblClick();
    // A click on the donation picture runs Handler (which opens the donation page); without a
    // handler the picture is hidden.
    void SetDonateHandler(std::function<void()> Handler);
    void donateMeClick();
    void SetWheelTestAction(QAction *Action);
    void DstImgMouseEnter();
    void DstImgMouseLeave();
    void timWheelAngleTimer();
    void gameEffectPanelMouseEnter();
    void gameEffectPanelMouseLeave();
    void DefocusTimerTimer();
    void GroupUserCheckBoxChanged(TWbCheck Check);
    void GroupFilterClick(const QPoint &At);
    void GroupUserEffectClick(const QPoint &At);
    void btnSaveProfileClick();
    void btnLoadProfileClick();
    void btnAddProfileClick();
    void btnDeleteProfileClick();
    void btnRenameProfileClick();
    void cProfilesChange();

    static const QString FilterText;
    static const QString UserEffectText;

protected:
    void resizeEvent(QResizeEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void CreateControls();
    QWidget *CreateGameEffectPanel();
    void PlaceGameEffectPanel();
    void StepAngle(int Sign);
    QSlider *AddSliderRow(QWidget *Owner, class QGridLayout *Grid, int Row, const QString &Caption, TWbSlider Which,
                          const QString &Name, int Min, int Max, int Value);

    IWheelBaseView *FView = nullptr;
    TWheelBaseProfiles *FProfilesCode = nullptr;
    std::array<QSlider *, SliderCount> FSliders{};
    QSpinBox *FAngleInput = nullptr;
    QPushButton *FDecWheel = nullptr;
    QPushButton *FIncWheel = nullptr;
    QCheckBox *FReverseForce = nullptr;
    QCheckBox *FAnimate = nullptr;
    QLineEdit *FQFactor = nullptr;
    QComboBox *FProfiles = nullptr;
    QPushButton *FRenameProfile = nullptr;
    QPushButton *FLoadProfile = nullptr;
    QPushButton *FSaveProfile = nullptr;
    QPushButton *FDeleteProfile = nullptr;
    QPushButton *FApply = nullptr;
    QPushButton *FCenterize = nullptr;
    QPushButton *FCalibrate = nullptr;
    TBrixGroupBox *FGroupFilter = nullptr;
    TBrixGroupBox *FGroupUserEffect = nullptr;
    std::array<TBrixGroupBox *, 4> FUserGroups{}; // damper, inertia, friction, spring
    TWheelPicture *FWheel = nullptr;
    TFadingText *FInfoText = nullptr;
    QLabel *FDonateMe = nullptr;
    std::function<void()> FDonateHandler;
    QPointer<QAction> FWheelTestAction;
    QFrame *FGameEffectPanel = nullptr;
    std::unique_ptr<TPanelSlider> FGameEffectSlider;
    std::unique_ptr<ITimer> FIncAngle;
    std::unique_ptr<ITimer> FDecAngle;
    std::unique_ptr<ITimer> FWheelAngle;
    std::unique_ptr<ITimer> FDefocus;
};
