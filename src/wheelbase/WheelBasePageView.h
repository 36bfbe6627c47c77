#pragma once
// IWheelBaseView over the widgets of the Base and Hardware pages. Values set from code do not run
// the pages' user-change handlers: selecting a profile from code does not load it.

#include "wheelbase/WheelBaseView.h"

#include <functional>

class TBasePage;
class THardwarePage;

class TWheelBasePageView : public IWheelBaseView
{
public:
    TWheelBasePageView(TBasePage &Base, THardwarePage &Hardware);

    // The save delay's start (TWheelBaseSave::StartSaveDelay), set once the save code exists.
    std::function<void()> OnStartSaveDelay;

    int SliderPosition(TWbSlider Slider) const override;
    void SetSliderPosition(TWbSlider Slider, int Position) override;
    bool Checked(TWbCheck Check) const override;
    void SetChecked(TWbCheck Check, bool Value) override;
    int ListIndex(TWbList List) const override;
    void SetListIndex(TWbList List, int Index) override;
    double NumberValue(TWbNumber Number) const override;
    void SetNumberValue(TWbNumber Number, double Value) override;
    QString QFactorText() const override;
    void SetQFactorText(const QString &Text) override;
    int ProfileCount() const override;
    int ProfileIndex() const override;
    void SetProfileIndex(int Index) override;
    QString ProfileText(int Index) const override;
    void SetProfileText(int Index, const QString &Text) override;
    void AddProfileItem(const QString &Text) override;
    void DeleteProfileItem(int Index) override;
    void SetSaveProfileEnabled(bool Enabled) override;
    void StartSaveDelay() override;

private:
    TBasePage &FBase;
    THardwarePage &FHardware;
};
