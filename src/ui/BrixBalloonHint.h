#pragma once
// The balloon hint of the main window: sliders show their value in it while dragged, group boxes
// and options explain themselves.

#include "ui/BrixCustomHint.h"

class TBrixBalloonHint : public TBrixCustomHint
{
    Q_OBJECT

public:
    using TBrixCustomHint::TBrixCustomHint;
};
