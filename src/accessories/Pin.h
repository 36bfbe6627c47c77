#pragma once
// The adapter board's pin vocabulary: the names of its controller's 48 pins, the pins the user
// cannot change, the list of pin functions whose 1-based positions are the values the board keeps
// per pin, and the functions each pin allows. TPin is the button that stands for one pin on the
// adapter page.
//
// The function list is the setting Adapter/PinValues followed by "Reset", "-" and "None"; an entry
// "GROUP:FUNCTION" is a function of a group, any other entry stands alone. A pin's allowed list is
// the setting Adapter/Pin<n>Values, written the same way. Changing PinValues renumbers the values
// on the program's side only.

#include "ui/BrixButton.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class ITimer;
class TBrixConfig;

inline constexpr int PinCount = 48;

// The name of pin n (1..48); empty outside.
QString PinName(int Pin);
// The sixteen pins without user functions (supply, reset, oscillator, boot and USB pins).
extern const std::array<int, 16> DisabledPins;
bool PinDisabled(int Pin);

// The function list's default (29 entries).
extern const QString DefaultPinValues;
// The default allowed lists: general-purpose, general-purpose with encoder and analog input,
// general-purpose with the serial ports.
extern const QString PinListGeneral;
extern const QString PinListEncoder;
extern const QString PinListSerial;
// The default allowed list of pin n (empty for most pins).
QString PinDefaultValues(int Pin);

// Adapter/PinValues split at "," with "Reset", "-" and "None" appended. Config null: the default.
QStringList ReadPinValueList(TBrixConfig *Config);
// Adapter/Pin<n>Values split at ","; empty when the setting (or its default) is empty.
QStringList ReadPinAllowedList(TBrixConfig *Config, int Pin);
// The value of an entry: its 1-based position in List, 0 when it is not there.
int PinValueOf(const QStringList &List, const QString &Entry);

// One pin button. The pin number is its Tag. It owns a blink timer (200 ms) that toggles the
// button's enabled state while Blink is set; nothing in the program sets it. The timer runs only
// while Blink is set: the page has 48 pins, which would otherwise wake the program 240 times a
// second for nothing.
class TPin : public TBrixButton
{
    Q_OBJECT
public:
    static constexpr int BlinkMs = 200;

    explicit TPin(QWidget *Parent = nullptr);
    ~TPin() override;

    bool Blink() const { return FBlink; }
    void SetBlink(bool Value);
    ITimer *Timer() const { return FTimer.get(); }
    void TimerTick();

private:
    std::unique_ptr<ITimer> FTimer;
    bool FBlink = false;
};

// A registry of features, each a list of pin numbers. The adapter page keeps one for features to
// come; nothing adds to it yet.
class TFeatureManager : public QObject
{
    Q_OBJECT
public:
    using TFeaturePins = std::vector<int>;

    explicit TFeatureManager(QObject *Owner = nullptr) : QObject(Owner) {}
    void AddFeature(const TFeaturePins &Feature)
    {
        FFeatures.push_back(Feature);
        ++FFeatureCount;
    }
    int FeatureCount() const { return FFeatureCount; }

private:
    std::vector<TFeaturePins> FFeatures;
    int FFeatureCount = 0;
};
