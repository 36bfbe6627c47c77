/*
 * Builds the Debug page's read-out from two tables. LabelRows gives one value label per
 * TWbDiagLabel, placed in the group box named by its TDiagGroup, and a separate grid holds four
 * biquad filters by nine coefficient columns. Every value text passes through the TLiveLabels
 * object FLive rather than straight into a QLabel, both when written and when read back.
 * FConnected gates the setters: texts that arrive while it is false are dropped, and the switch
 * from connected to disconnected puts every label back to InitialText. The "Log to file" box
 * stores Debug/LogToFile and calls OnDebugToFileChanged only on a user's click.
 */
#include "wheelbase/FrameDebug.h"

#include "ui/LiveLabels.h"
#include "ui/NoteLabel.h"

#include "core/BrixConfig.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstddef>

namespace {

// Every value label shows this until its first report.
const QString InitialText = QStringLiteral("0 ");

// Each value is used as an index into the constructor's per-group arrays, which have one slot per
// Groups entry, so every enumerator must stay below the number of Groups entries.
enum TDiagGroup
{
    grWheel,
    grEncoder,
    grPWM,
    grEffects,
    grCalculated,
};

// One value label. Group picks the box and grid it goes into, and Caption is the text shown to its
// left.
struct TLabelRow
{
    TWbDiagLabel Label;
    TDiagGroup Group;
    const char *Caption;
    const char *Name; // object name of the value label
};

// In the order of TWbDiagLabel; each group lists its rows in this order.
constexpr TLabelRow LabelRows[] = {
    {TWbDiagLabel::X, grWheel, "X", "lblX"},
    {TWbDiagLabel::Y, grWheel, "Y", "lblY"},
    {TWbDiagLabel::Z, grWheel, "Z", "lblZ"},
    {TWbDiagLabel::RX, grWheel, "RX", "lblRX"},
    {TWbDiagLabel::RY, grWheel, "RY", "lblRY"},
    {TWbDiagLabel::RZ, grWheel, "RZ", "lblRZ"},
    {TWbDiagLabel::CurrentPos, grEncoder, "Current Pos", "lblCurrentPos"},
    {TWbDiagLabel::MaxPos, grEncoder, "Max Pos", "lblMaxPos"},
    {TWbDiagLabel::Speed, grEncoder, "Speed", "lblSpeed"},
    {TWbDiagLabel::MaxSpeed, grEncoder, "Max Speed", "lblMaxSpeed"},
    {TWbDiagLabel::MaxAccel, grEncoder, "Max Accel", "lblMaxAccel"},
    {TWbDiagLabel::ZPositive, grEncoder, "Z+", "lblZPositive"},
    {TWbDiagLabel::ZNegative, grEncoder, "Z-", "lblZNegative"},
    {TWbDiagLabel::PPR, grEncoder, "PPR", "lblPPR"},
    {TWbDiagLabel::CPR, grEncoder, "CPR", "lblCPR"},
    {TWbDiagLabel::PWMMode, grPWM, "Mode", "lblPWMMode"},
    {TWbDiagLabel::PWMFreq, grPWM, "Freq", "lblPWMFreq"},
    {TWbDiagLabel::PWMPeriod, grPWM, "Period", "lblPWMPeriod"},
    {TWbDiagLabel::ConstantForce, grEffects, "Constant Force", "lblConstantForce"},
    {TWbDiagLabel::RampForce, grEffects, "Ramp Force", "lblRampForce"},
    {TWbDiagLabel::SpringForce, grEffects, "Spring Force", "lblSpringForce"},
    {TWbDiagLabel::DamperForce, grEffects, "Damper Force", "lblDamperForce"},
    {TWbDiagLabel::InertiaForce, grEffects, "Inertia Force", "lblInertiaForce"},
    {TWbDiagLabel::FrictionForce, grEffects, "Friction Force", "lblFrictionForce"},
    {TWbDiagLabel::SquareForce, grEffects, "Square Force", "lblSquareForce"},
    {TWbDiagLabel::TriangleForce, grEffects, "Triangle Force", "lblTriangleForce"},
    {TWbDiagLabel::SineForce, grEffects, "Sine Force", "lblSineForce"},
    {TWbDiagLabel::SawUpForce, grEffects, "Saw Up Force", "lblSawUpForce"},
    {TWbDiagLabel::SawDownForce, grEffects, "Saw Down Force", "lblSawDownForce"},
    {TWbDiagLabel::TotalForce, grEffects, "Total Force", "lblTotalForce"},
    {TWbDiagLabel::CalcTotalForce, grCalculated, "Total Force", "lblCalcTotalForce"},
    {TWbDiagLabel::CalcTotalForceGain, grCalculated, "Total Force Gain", "lblCalcTotalForceGain"},
    {TWbDiagLabel::CalcStopForce, grCalculated, "Stop Force", "lblCalcStopForce"},
    {TWbDiagLabel::CalcUserForce, grCalculated, "User Force", "lblCalcUserForce"},
};

// Checked at compile time: row i must carry label i, and the row count must equal DiagLabels. That
// lets the constructor fill FLabels[row.Label] once per slot with no slot left null. A row
// inserted between X and Y would put label Y at index 2, and the build would fail.
constexpr bool RowsInLabelOrder()
{
    for (std::size_t i = 0; i < std::size(LabelRows); ++i)
        if (static_cast<std::size_t>(LabelRows[i].Label) != i)
            return false;
    return std::size(LabelRows) == TFrameDebug::DiagLabels;
}
static_assert(RowsInLabelOrder(), "one row per diagnostics label, in the order of TWbDiagLabel");

struct TGroupInfo
{
    TDiagGroup Group;
    const char *Caption;
    const char *Name;
};

// The constructor creates the boxes in this order, and each one is stored under its Group value.
constexpr TGroupInfo Groups[] = {
    {grWheel, "Wheel", "GroupWheel"},
    {grEncoder, "Encoder", "GroupEncoder"},
    {grPWM, "PWM", "GroupPWM"},
    {grEffects, "Effects", "GroupEffects"},
    {grCalculated, "Calculated Parameters", "GroupCalculated"},
};

// The row index is the Filter argument of SetBiquadText, 0..3. The caption also forms the labels'
// object names.
const char *const BiquadRowCaptions[TFrameDebug::BiquadFilters] = {"OverallLPF", "DamperLPF", "InertiaLPF",
                                                                   "FrictionLPF"};
// Indexed by ColumnIndex, so the order must follow TWbBiquadColumn from a0 to Fc.
const char *const BiquadColumnCaptions[TFrameDebug::BiquadColumns] = {"a0", "a1", "a2", "b1", "b2",
                                                                      "z1", "z2", "Q",  "Fc"};

// Values change many times a second: a label wide enough for the usual texts keeps the layout
// from moving with every new value.
constexpr int ValueMinWidth = 70;
// Narrower than ValueMinWidth because nine of these share one grid row.
constexpr int BiquadMinWidth = 52;

// Right alignment lines numbers up by their last digit. The starting text is the same one
// ClearDeviceValues puts back.
QLabel *NewValueLabel(QWidget *Parent, const QString &Name, int MinWidth)
{
    auto *label = new QLabel(InitialText, Parent);
    label->setObjectName(Name);
    label->setMinimumWidth(MinWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Filters -1 and 4 are both rejected, so callers can pass a filter index taken from a report
// without checking it first.
bool ValidFilter(int Filter)
{
    return Filter >= 0 && Filter < TFrameDebug::BiquadFilters;
}

// The enum's value is the grid column index. Callers still check it against 0..BiquadColumns-1.
int ColumnIndex(TWbBiquadColumn Column)
{
    return static_cast<int>(Column);
}

} // namespace

// The group boxes keep Qt's own captions: Qt already scales fonts and geometry for the screen's
// DPI, so no caption width is scaled here (scaling again would double it).
TFrameDebug::TFrameDebug(QWidget *Parent) : QWidget(Parent), FLive(new TLiveLabels(this))
{
    setObjectName(QStringLiteral("FrameDebug"));

    FStatistics = new QGroupBox(QStringLiteral("Statistics"), this);
    FStatistics->setObjectName(QStringLiteral("GroupStatistics"));

    // Parallel per-group arrays indexed by TDiagGroup. lines counts the rows already placed in
    // each group's grid.
    QGroupBox *boxes[std::size(Groups)] = {};
    QGridLayout *grids[std::size(Groups)] = {};
    int lines[std::size(Groups)] = {};
    for (const TGroupInfo &info : Groups) {
        auto *box = new QGroupBox(QString::fromLatin1(info.Caption), FStatistics);
        box->setObjectName(QString::fromLatin1(info.Name));
        auto *grid = new QGridLayout(box);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(2);
        grid->setColumnStretch(0, 1);
        boxes[info.Group] = box;
        grids[info.Group] = grid;
    }
    for (const TLabelRow &row : LabelRows) {
        QGroupBox *box = boxes[row.Group];
        QGridLayout *grid = grids[row.Group];
        // Post-increment hands out rows 0,1,2,… per group. Wheel's six rows take 0..5, leaving
        // lines[grWheel] at 6.
        const int line = lines[row.Group]++;
        grid->addWidget(new QLabel(QString::fromLatin1(row.Caption), box), line, 0);
        QLabel *value = NewValueLabel(box, QString::fromLatin1(row.Name), ValueMinWidth);
        grid->addWidget(value, line, 1);
        FLabels[static_cast<std::size_t>(row.Label)] = value;
    }
    // The stretch goes on the first empty row after each group's last row (row 6 for Wheel), so
    // the value rows stay packed at the top of a taller box.
    for (const TGroupInfo &info : Groups)
        grids[info.Group]->setRowStretch(lines[info.Group], 1);

    auto *biquad = new QGroupBox(QStringLiteral("Biquad"), FStatistics);
    biquad->setObjectName(QStringLiteral("GroupBiquad"));
    auto *biquadGrid = new QGridLayout(biquad);
    biquadGrid->setHorizontalSpacing(6);
    biquadGrid->setVerticalSpacing(2);
    // Column captions sit in row 0 starting at grid column 1. Column 0 is left for the filter
    // names.
    for (int column = 0; column < BiquadColumns; ++column) {
        auto *caption = new QLabel(QString::fromLatin1(BiquadColumnCaptions[column]), biquad);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        biquadGrid->addWidget(caption, 0, column + 1);
    }
    for (int filter = 0; filter < BiquadFilters; ++filter) {
        const QString rowCaption = QString::fromLatin1(BiquadRowCaptions[filter]);
        biquadGrid->addWidget(new QLabel(rowCaption, biquad), filter + 1, 0);
        for (int column = 0; column < BiquadColumns; ++column) {
            // The object name joins the filter and column captions, for example "lblDamperLPF_z1".
            QLabel *value = NewValueLabel(
                biquad,
                QStringLiteral("lbl%1_%2").arg(rowCaption, QString::fromLatin1(BiquadColumnCaptions[column])),
                BiquadMinWidth);
            biquadGrid->addWidget(value, filter + 1, column + 1);
            // FBiquads[filter][column] sits at grid row filter+1 and column column+1, past the
            // caption row and caption column.
            FBiquads[static_cast<std::size_t>(filter)][static_cast<std::size_t>(column)] = value;
        }
    }

    // Wheel and PWM share the first column, Encoder the second, the effects the third, the
    // calculated parameters the fourth; the filters run along the bottom.
    auto *statistics = new QGridLayout(FStatistics);
    // Wheel and PWM are stacked with a trailing stretch so both stay at the top of the first
    // column.
    auto *first = new QVBoxLayout;
    first->addWidget(boxes[grWheel]);
    first->addWidget(boxes[grPWM]);
    first->addStretch(1);
    statistics->addLayout(first, 0, 0);
    statistics->addWidget(boxes[grEncoder], 0, 1, Qt::AlignTop);
    statistics->addWidget(boxes[grEffects], 0, 2, Qt::AlignTop);
    statistics->addWidget(boxes[grCalculated], 0, 3, Qt::AlignTop);
    // The filter grid takes row 1 and spans all four columns above it.
    statistics->addWidget(biquad, 1, 0, 1, 4);

    // The path as this platform writes it.
    FDebugToFile = new QCheckBox(
        QStringLiteral("Log to file (%1)").arg(QDir::toNativeSeparators(QStringLiteral("logs/debug.log"))), this);
    FDebugToFile->setObjectName(QStringLiteral("chkDebugToFile"));
    // clicked: the user's change only (ShowLogToFile sets it from code without a signal).
    connect(FDebugToFile, &QCheckBox::clicked, this, [this] { chkDebugToFileClick(); });

    FNote = new TNoteLabel(QStringLiteral("lblDebugNote"), this);

    auto *column = new QVBoxLayout;
    column->addWidget(FStatistics);
    column->addWidget(FNote);
    column->addWidget(FDebugToFile);
    column->addStretch(1);
    // Equal stretches on both sides keep the column of Statistics, note and check box centred at
    // any page width.
    auto *outer = new QHBoxLayout(this);
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
}

// The index check also guards a TWbDiagLabel value cast from outside the enumerators. The text
// goes to FLive, which decides when the label shows it.
void TFrameDebug::SetDiagnosticText(TWbDiagLabel Label, const QString &Text)
{
    const auto index = static_cast<std::size_t>(Label);
    if (FConnected && index < FLabels.size())
        FLive->SetText(FLabels[index], Text);
}

// Reads through FLive as well, unlike the setters it ignores FConnected, and an out-of-range label
// gives an empty QString.
QString TFrameDebug::DiagnosticText(TWbDiagLabel Label) const
{
    const auto index = static_cast<std::size_t>(Label);
    return index < FLabels.size() ? FLive->Text(FLabels[index]) : QString();
}

// Drops the text when disconnected or when either the filter or the column falls outside the grid.
void TFrameDebug::SetBiquadText(int Filter, TWbBiquadColumn Column, const QString &Text)
{
    const int column = ColumnIndex(Column);
    if (!FConnected || !ValidFilter(Filter) || column < 0 || column >= BiquadColumns)
        return;
    FLive->SetText(FBiquads[static_cast<std::size_t>(Filter)][static_cast<std::size_t>(column)], Text);
}

// Returns an empty string for an invalid filter or column, whether or not a wheel base is
// connected.
QString TFrameDebug::BiquadText(int Filter, TWbBiquadColumn Column) const
{
    const int column = ColumnIndex(Column);
    if (!ValidFilter(Filter) || column < 0 || column >= BiquadColumns)
        return {};
    return FLive->Text(FBiquads[static_cast<std::size_t>(Filter)][static_cast<std::size_t>(column)]);
}

// Clears only on the change from true to false, so repeated false calls do not clear again. A
// change back to true leaves the starting texts until new reports arrive.
void TFrameDebug::EnableDeviceValues(bool Connected)
{
    if (FConnected && !Connected)
        ClearDeviceValues();
    FConnected = Connected;
}

void TFrameDebug::ClearDeviceValues()
{
    // Through the live labels: a text still waiting there for its frame (or for the page to come
    // on screen) is replaced, not shown after the starting one.
    for (QLabel *label : FLabels)
        FLive->SetText(label, InitialText);
    // The 4×9 biquad labels go back to the starting text as well.
    for (const auto &row : FBiquads)
        for (QLabel *label : row)
            FLive->SetText(label, InitialText);
}

void TFrameDebug::SetDeviceNote(const QString &Text)
{
    FNote->SetNote(Text);
}

// The blocker silences all of the box's signals for this scope. Handlers on toggled do not fire,
// and setChecked never emits clicked, so chkDebugToFileClick is not run.
void TFrameDebug::ShowLogToFile(bool Value)
{
    const QSignalBlocker blocker(FDebugToFile);
    FDebugToFile->setChecked(Value);
}

bool TFrameDebug::LogToFileChecked() const
{
    return FDebugToFile->isChecked();
}

// Runs after Qt has already flipped the box, so isChecked gives the new state. The callback still
// runs when there is no Config to write to.
void TFrameDebug::chkDebugToFileClick()
{
    const bool value = FDebugToFile->isChecked();
    if (Config != nullptr)
        Config->WriteBool(QStringLiteral("Debug"), QStringLiteral("LogToFile"), value);
    if (OnDebugToFileChanged)
        OnDebugToFileChanged(value);
}
