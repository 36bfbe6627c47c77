#pragma once
// One line for the system log window, as the front logging routine posts it.

#include "core/Log.h"

#include <QMetaType>
#include <QString>

#include <memory>

class ILogEvent
{
public:
    virtual ~ILogEvent() = default;
    // The line, ending in CR LF.
    virtual void SetText(const QString &Value) = 0;
    virtual QString GetText() const = 0;
    // Text colour in the window, 0x00BBGGRR.
    virtual void SetColor(TColor Value) = 0;
    virtual TColor GetColor() const = 0;
    // False: the window puts the time of day in front of the text; True: the text continues the
    // previous line.
    virtual void SetContinuous(bool Value) = 0;
    virtual bool GetContinuous() const = 0;
};

// Events are shared: the poster hands its only reference to the bus, and the last holder frees it.
using ILogEventPtr = std::shared_ptr<ILogEvent>;

class TLogEvent final : public ILogEvent
{
public:
    void SetText(const QString &Value) override { FText = Value; }
    QString GetText() const override { return FText; }
    void SetColor(TColor Value) override { FColor = Value; }
    TColor GetColor() const override { return FColor; }
    void SetContinuous(bool Value) override { FContinuous = Value; }
    bool GetContinuous() const override { return FContinuous; }

private:
    QString FText;
    bool FContinuous = false;
    TColor FColor = clSilver;
};

Q_DECLARE_METATYPE(ILogEventPtr)
