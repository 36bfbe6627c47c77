/*
 * Marks frames with a dynamic property and reads it back, so any widget can be asked whether it
 * owns its controls.
 */
#include "ui/ControlOwner.h"

#include <QVariant>
#include <QWidget>

namespace {
const char OwnsControlsProperty[] = "OwnsControls";
} // namespace

void SetOwnsControls(QWidget *Frame)
{
    if (Frame)
        Frame->setProperty(OwnsControlsProperty, true);
}

bool OwnsControls(const QWidget *Widget)
{
    return Widget->isWindow() || Widget->property(OwnsControlsProperty).toBool();
}
