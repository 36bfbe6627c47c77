/*
 * The Preferences dialog: a tab widget with General, WheelBase, Handbrake and Pedal tabs, the last
 * two empty until accessory modules fill them through AddDeviceTab. Each real showing runs
 * FormShow, which reloads the stored settings into the controls, hides the tabs of devices that
 * are not open, installs an application-wide key filter so Escape closes the dialog, and asks an
 * open wheel base for its general config, whose reply arrives through ShowGeneralConfig. General's
 * Save writes only the General, Window and Packets settings. OK sends the config built by
 * GeneralConfigFromUI, writes the Base settings, passes the clamped maximum angle to the host and
 * saves the device profile.
 */
#include "wheelbase/FormSettings.h"

#include "core/AppHost.h"
#include "core/BrixConfig.h"
#include "core/BrixJson.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "device/DeviceModule.h"
#include "wheelbase/WheelBaseCommands.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int FormWidth = 460;
constexpr int FormHeight = 360;

// Config section names; FormShow reads, and the Save and OK handlers write, the same keys under
// these sections.
const QString General = QStringLiteral("General");
const QString Packets = QStringLiteral("Packets");
const QString Window = QStringLiteral("Window");
const QString Base = QStringLiteral("Base");

// With no global Config every read yields Default, so the dialog still opens and shows the
// built-in defaults.
bool ReadSetting(const QString &Section, const QString &Key, bool Default)
{
    return Config != nullptr ? Config->ReadBool(Section, Key, Default) : Default;
}

int ReadSetting(const QString &Section, const QString &Key, int Default)
{
    return Config != nullptr ? Config->ReadInteger(Section, Key, Default) : Default;
}

QCheckBox *NewCheck(const QString &Caption, const QString &Name, QWidget *Parent)
{
    auto *check = new QCheckBox(Caption, Parent);
    check->setObjectName(Name);
    return check;
}

QPushButton *NewButton(const QString &Caption, const QString &Name, QWidget *Parent)
{
    auto *button = new QPushButton(Caption, Parent);
    button->setObjectName(Name);
    // In a dialog every push button would press on Enter while it has the focus; none of these
    // should go off by accident.
    button->setAutoDefault(false);
    return button;
}

// The range is set before the value, so a Value outside Min..Max lands on the nearer bound of this
// range rather than on a bound of the spin box's own default range.
QSpinBox *NewWholeSpin(const QString &Name, int Min, int Max, int Value, QWidget *Parent)
{
    auto *spin = new QSpinBox(Parent);
    spin->setObjectName(Name);
    spin->setRange(Min, Max);
    spin->setValue(Value);
    return spin;
}

// A row of buttons at the bottom right of a tab.
QHBoxLayout *ButtonRow(std::initializer_list<QPushButton *> Buttons)
{
    auto *row = new QHBoxLayout;
    // The leading stretch takes the spare width, pushing the buttons to the right edge.
    row->addStretch(1);
    for (QPushButton *button : Buttons)
        row->addWidget(button);
    return row;
}

} // namespace

TFormSettings::TFormSettings(IFormSettingsHost &Host, QWidget *Parent) : QDialog(Parent), FHost(Host)
{
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Preferences"));
    // System menu and minimise button only: no maximise, no help button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(FormWidth, FormHeight);

    FPagePref = new QTabWidget(this);
    FPagePref->setObjectName(QStringLiteral("PagePref"));
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(FPagePref);

    // --- General ---
    FTabGeneral = new QWidget;
    FTabGeneral->setObjectName(QStringLiteral("TabGeneralPref"));
    FForUpdates = NewCheck(QStringLiteral("Check for updates at startup"), QStringLiteral("chkForUpdates"),
                           FTabGeneral);
    FRestoreLastWStates = NewCheck(QStringLiteral("Restore last window states"),
                                   QStringLiteral("chkRestoreLastWStates"), FTabGeneral);
    FAutoHideDevPanel = NewCheck(QStringLiteral("Auto hide Device panel"),
                                 QStringLiteral("chkAutoHideDevPanel"), FTabGeneral);
    FCapturePackets =
        NewCheck(QStringLiteral("Capture Recv Packets"), QStringLiteral("chkCapturePackets"), FTabGeneral);
    // These starting states last only until the first showing, because FormShow overwrites every
    // check from Config (or the read defaults).
    FForUpdates->setChecked(true);
    FRestoreLastWStates->setChecked(true);
    FAutoHideDevPanel->setChecked(true);
    QPushButton *generalSave =
        NewButton(QStringLiteral("Save"), QStringLiteral("btnSetGeneralPref"), FTabGeneral);
    QPushButton *generalClose =
        NewButton(QStringLiteral("Close"), QStringLiteral("btnGeneralClose"), FTabGeneral);
    auto *general = new QVBoxLayout(FTabGeneral);
    for (QCheckBox *check : {FForUpdates, FRestoreLastWStates, FAutoHideDevPanel, FCapturePackets})
        general->addWidget(check);
    general->addStretch(1);
    general->addLayout(ButtonRow({generalSave, generalClose}));
    connect(generalSave, &QPushButton::clicked, this, [this] { btnSetGeneralPrefClick(); });
    connect(generalClose, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // --- WheelBase ---
    FTabBase = new QWidget;
    FTabBase->setObjectName(QStringLiteral("TabBasePref"));
    FForceMultiplier = new QDoubleSpinBox(FTabBase);
    FForceMultiplier->setObjectName(QStringLiteral("forceMultiplier"));
    FForceMultiplier->setDecimals(2);
    FForceMultiplier->setRange(1.0, 100.0);
    FForceMultiplier->setValue(1.0);
    // Disabled, so the user cannot edit it; it shows the multiplier received in ShowGeneralConfig,
    // and GeneralConfigFromUI sends that back with each OK.
    FForceMultiplier->setEnabled(false);
    FEnableEncoderPosFix = NewCheck(QStringLiteral("Enable Encoder position correction"),
                                    QStringLiteral("chkEnableEncoderPosFix"), FTabBase);
    FEnableDebug = NewCheck(QStringLiteral("Enable debug mode"), QStringLiteral("chkEnableDebug"), FTabBase);
    FWheelAngleStep = NewWholeSpin(QStringLiteral("prefWheelAngleStep"), MinAngleStep, MaxAngleStep,
                                   DefaultAngleStep, FTabBase);
    FWheelMaxAngle = NewWholeSpin(QStringLiteral("prefWheelMaxAngle"), MinWheelAngle, MaxWheelAngle,
                                  DefaultWheelMaxAngle, FTabBase);
    FLegacyMode = NewCheck(QStringLiteral("Enable Legacy mode (for firmware versions <1.0.1.12)"),
                           QStringLiteral("chkLegacyMode"), FTabBase);
    // Hidden, yet FormShow still loads and btnOKClick still stores its Base/Legacy setting.
    FLegacyMode->setVisible(false);
    QPushButton *ok = NewButton(QStringLiteral("OK"), QStringLiteral("btnOK"), FTabBase);
    QPushButton *cancel = NewButton(QStringLiteral("Cancel"), QStringLiteral("btnCancel"), FTabBase);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Force Multiplier"), FForceMultiplier);
    form->addRow(FEnableEncoderPosFix);
    form->addRow(FEnableDebug);
    form->addRow(QStringLiteral("Wheel angle step"), FWheelAngleStep);
    form->addRow(QStringLiteral("Wheel max angle"), FWheelMaxAngle);
    form->addRow(FLegacyMode);
    auto *base = new QVBoxLayout(FTabBase);
    base->addLayout(form);
    base->addStretch(1);
    base->addLayout(ButtonRow({ok, cancel}));
    connect(ok, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });

    // --- Handbrake and Pedal: filled by the accessories ---
    FTabHandbrake = new QWidget;
    FTabHandbrake->setObjectName(QStringLiteral("TabHandbrakePref"));
    FTabPedal = new QWidget;
    FTabPedal->setObjectName(QStringLiteral("TabPedalPref"));

    // addTab reparents each tab page, created above without a parent, to the tab widget, which
    // then owns it.
    FPagePref->addTab(FTabGeneral, QStringLiteral("General"));
    FPagePref->addTab(FTabBase, QStringLiteral("WheelBase"));
    FPagePref->addTab(FTabHandbrake, QStringLiteral("Handbrake"));
    FPagePref->addTab(FTabPedal, QStringLiteral("Pedal"));
}

// Removes the application-wide filter installed by FormShow when no hide has removed it yet.
TFormSettings::~TFormSettings()
{
    if (FPreviewing)
        qApp->removeEventFilter(this);
}

void TFormSettings::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // A restore from minimised is not a new showing.
    if (Event->spontaneous())
        return;
    // Centres on the owner's top-level window on each real showing, so edits made before
    // minimising survive a restore; without a parent the dialog keeps its position.
    if (QWidget *owner = parentWidget(); owner != nullptr) {
        const QRect area = owner->window()->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    FormShow();
}

void TFormSettings::hideEvent(QHideEvent *Event)
{
    // A minimise also hides spontaneously; the filter stays installed then, matching showEvent,
    // which skips FormShow and so does not reinstall it on restore.
    if (FPreviewing && !Event->spontaneous()) {
        qApp->removeEventFilter(this);
        FPreviewing = false;
    }
    QDialog::hideEvent(Event);
}

bool TFormSettings::eventFilter(QObject *Watched, QEvent *Event)
{
    // Installed on the whole application, the filter sees key presses for every widget, so it acts
    // only on those aimed at this dialog or its children; returning true swallows the key.
    if (Event->type() == QEvent::KeyPress && Watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(Watched);
        if ((widget == this || isAncestorOf(widget)) && FormKeyDown(static_cast<QKeyEvent *>(Event)->key()))
            return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

// Chooses the Handbrake or Pedal tab by the module's kind; for any other kind, or a module with no
// preferences content, it returns false and does not record the module, so it gets no
// PreferencesShowing calls.
bool TFormSettings::AddDeviceTab(IDeviceModule &Module)
{
    QWidget *tab = Module.Kind() == typHandbrake ? FTabHandbrake
                   : Module.Kind() == typPedal   ? FTabPedal
                                                 : nullptr;
    QWidget *content = tab != nullptr ? Module.PreferencesTab() : nullptr;
    if (content == nullptr)
        return false;
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    FDeviceTabs.push_back(&Module);
    return true;
}

void TFormSettings::SetTabShown(QWidget *Tab, bool Shown)
{
    // Hides the tab instead of removing it, so the tab and its content stay in place for a later
    // showing.
    FPagePref->setTabVisible(FPagePref->indexOf(Tab), Shown);
}

void TFormSettings::FormShow()
{
    // General is never passed to SetTabShown, so starting on it guarantees the current tab is
    // never a hidden one.
    FPagePref->setCurrentWidget(FTabGeneral);
    // Key preview: every key pressed anywhere in the dialog comes to FormKeyDown first.
    if (!FPreviewing) {
        qApp->installEventFilter(this);
        FPreviewing = true;
    }

    // Reloading on each showing discards edits left unsaved when the dialog was last closed by
    // Cancel, Close or Escape.
    FForUpdates->setChecked(ReadSetting(General, QStringLiteral("Check4Updates"), true));
    FRestoreLastWStates->setChecked(ReadSetting(Window, QStringLiteral("RestoreLastWindowStates"), true));
    FAutoHideDevPanel->setChecked(ReadSetting(General, QStringLiteral("AutoHideDevPanel"), true));
    FCapturePackets->setChecked(ReadSetting(Packets, QStringLiteral("CaptureRecvPkts"), false));
    FWheelAngleStep->setValue(ReadSetting(Base, QStringLiteral("WheelAngleStep"), DefaultAngleStep));
    FWheelMaxAngle->setValue(ReadSetting(Base, QStringLiteral("WheelMaxAngle"), DefaultWheelMaxAngle));
    FLegacyMode->setChecked(ReadSetting(Base, QStringLiteral("Legacy"), false));

    const bool wheelBase = FHost.WheelBaseOpen();
    SetTabShown(FTabHandbrake, FHost.HandbrakeOpen());
    SetTabShown(FTabBase, wheelBase);
    SetTabShown(FTabPedal, FHost.PedalOpen());
    for (IDeviceModule *module : FDeviceTabs)
        module->PreferencesShowing();

    // The request goes out only when a wheel base is open, and the host is told a reply is
    // pending.
    if (wheelBase) {
        RequestGeneralConfig(FHost.WheelBaseView());
        FHost.SetGeneralConfigPending(true);
    }
}

void TFormSettings::ShowGeneralConfig(const TGeneralConfig &Config)
{
    // A multiplier that is not a number would land on the spin edit's upper limit and go back to
    // the wheel base as 100 with the next "OK".
    if (std::isfinite(Config.ForceGainMultiplier)) {
        FForceMultiplier->setValue(static_cast<double>(Config.ForceGainMultiplier));
        FReceivedMultiplier = Config.ForceGainMultiplier;
        FShownMultiplier = FForceMultiplier->value();
    } else
        LogMessage(
            etWarning,
            QStringLiteral("[GeneralConfig] force multiplier is not a number; the shown value is kept"));
    // Signals of both checks are blocked while the received values are written, so their toggled
    // signals fire only on the user's own changes.
    const QSignalBlocker fixBlocker(FEnableEncoderPosFix);
    const QSignalBlocker debugBlocker(FEnableDebug);
    FEnableEncoderPosFix->setChecked(Config.EnableEncoderPosFix);
    FEnableDebug->setChecked(Config.EnableDebug);
}

TGeneralConfig TFormSettings::GeneralConfigFromUI() const
{
    TGeneralConfig config;
    const double shown = FForceMultiplier->value();
    // The spin edit rounds to two decimals (and into 1..100): a value within the range that it
    // only rounded goes back as the wheel base has it, not rounded.
    const bool unchanged = shown == FShownMultiplier && FReceivedMultiplier >= FForceMultiplier->minimum() &&
                           FReceivedMultiplier <= FForceMultiplier->maximum();
    config.ForceGainMultiplier = unchanged ? FReceivedMultiplier : static_cast<float>(shown);
    config.EnableEncoderPosFix = FEnableEncoderPosFix->isChecked();
    config.EnableDebug = FEnableDebug->isChecked();
    return config;
}

void TFormSettings::SendGeneralConfig()
{
    const TGeneralConfig config = GeneralConfigFromUI();
    // The outgoing record is logged as JSON at debug level before it is sent.
    AppLogger().Debug(QStringLiteral("[GeneralConfig]") + Trec4Json<TGeneralConfig>::Rec2J(config));
    ::SendGeneralConfig(FHost.WheelBaseView(), config);
}

void TFormSettings::btnSetGeneralPrefClick()
{
    if (Config != nullptr) {
        Config->WriteBool(General, QStringLiteral("Check4Updates"), FForUpdates->isChecked());
        Config->WriteBool(General, QStringLiteral("AutoHideDevPanel"), FAutoHideDevPanel->isChecked());
        Config->WriteBool(Packets, QStringLiteral("CaptureRecvPkts"), FCapturePackets->isChecked());
        Config->WriteBool(Window, QStringLiteral("RestoreLastWindowStates"),
                          FRestoreLastWStates->isChecked());
    }
    // The global capture flag follows the check at once, even when there is no Config to store it
    // in.
    CaptureRecvPkts = FCapturePackets->isChecked();
    SetAppStatus(etInfo, QStringLiteral("Settings saved."));
}

void TFormSettings::btnOKClick()
{
    SendGeneralConfig();
    // The spin value is pulled into SteeringSliderMinimum..MaxWheelAngle and written back, so the
    // dialog, the stored setting and the host all get the same angle.
    const int maxAngle = std::clamp(FWheelMaxAngle->value(), SteeringSliderMinimum, MaxWheelAngle);
    FWheelMaxAngle->setValue(maxAngle);
    if (Config != nullptr) {
        Config->WriteInteger(Base, QStringLiteral("WheelAngleStep"), FWheelAngleStep->value());
        Config->WriteInteger(Base, QStringLiteral("WheelMaxAngle"), maxAngle);
        Config->WriteBool(Base, QStringLiteral("Legacy"), FLegacyMode->isChecked());
    }
    // The general config goes out first, then the host receives the new steering maximum, and only
    // then is the device profile saved to the hardware slot before the dialog closes with accept.
    FHost.SetSteeringMaximum(maxAngle);
    SaveDeviceProfile(HardwareProfileSlot, SaveRequestID);
    accept();
}

void TFormSettings::btnCancelClick()
{
    // Close and Cancel only reject; nothing is written, and the next showing reloads the stored
    // values.
    reject();
}

bool TFormSettings::FormKeyDown(int Key)
{
    if (Key != Qt::Key_Escape)
        return false;
    // Escape ends with EscapeResult instead of reject's result, so a caller of exec can tell it
    // apart from Cancel and Close.
    done(EscapeResult);
    return true;
}
