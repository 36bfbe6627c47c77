// Labels fed by a stream of values: a lone change shows at once, a stream shows at the pace of the
// display with its newest value, and nothing waits once the stream ends.
#include "ui/LiveLabels.h"

#include "support/VirtualClockHost.h"
#include "support/VirtualTimerSource.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <memory>

namespace {

class LiveLabelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        X.show();
        Y.show();
    }

    VirtualClockHost Host;
    VirtualTimerSource Timers{Host};
    TLiveLabels Live;
    QLabel X{QStringLiteral("0 ")};
    QLabel Y{QStringLiteral("0 ")};
    const int Frame = TLiveLabels::FrameIntervalMs();
};

TEST_F(LiveLabelsTest, ALoneChangeShowsAtOnceAndTheSameTextChangesNothing)
{
    Live.SetText(&X, QStringLiteral("12 "));
    EXPECT_EQ(X.text(), QStringLiteral("12 "));
    // Another label has its own frame.
    Live.SetText(&Y, QStringLiteral("7 "));
    EXPECT_EQ(Y.text(), QStringLiteral("7 "));
    // The same text again within the frame is no change: nothing waits.
    Live.SetText(&X, QStringLiteral("12 "));
    EXPECT_EQ(Live.Waiting(), 0);
    // A frame later a change shows at once again.
    Host.Advance(Frame);
    Live.SetText(&X, QStringLiteral("13 "));
    EXPECT_EQ(X.text(), QStringLiteral("13 "));
    EXPECT_EQ(Live.Waiting(), 0);
}

TEST_F(LiveLabelsTest, AStreamShowsOncePerFrameWithItsNewestValue)
{
    // A thousand values a second for a second.
    int shown = 0;
    QString last = X.text();
    for (int i = 1; i <= 1000; ++i) {
        Live.SetText(&X, QString::number(i));
        EXPECT_EQ(Live.Text(&X), QString::number(i)) << "the newest value is known at once";
        Host.Advance(1);
        if (X.text() != last) {
            ++shown;
            last = X.text();
        }
    }
    EXPECT_LE(shown, 1000 / Frame + 1);
    EXPECT_GE(shown, 1000 / (Frame + 1) - 1);
    // The stream ends: the newest value shows by the end of the frame, then nothing waits.
    Host.Advance(Frame);
    EXPECT_EQ(X.text(), QStringLiteral("1000"));
    EXPECT_EQ(Live.Waiting(), 0);
}

TEST_F(LiveLabelsTest, ALabelOffScreenTakesItsNewestTextWhenItComesOnScreen)
{
    QWidget page;
    auto *label = new QLabel(QStringLiteral("0 "), &page);
    for (int i = 1; i <= 100; ++i) {
        Live.SetText(label, QString::number(i));
        Host.Advance(1);
    }
    EXPECT_EQ(label->text(), QStringLiteral("0 ")) << "not on screen: not touched";
    EXPECT_EQ(Live.Text(label), QStringLiteral("100"));
    page.show();
    EXPECT_EQ(label->text(), QStringLiteral("100"));
    EXPECT_EQ(Live.Waiting(), 0);
    // On screen now, it takes a change at once again.
    Host.Advance(Frame);
    Live.SetText(label, QStringLiteral("101"));
    EXPECT_EQ(label->text(), QStringLiteral("101"));
}

TEST_F(LiveLabelsTest, AWaitingTextOfALabelThatGoesIsDropped)
{
    auto label = std::make_unique<QLabel>();
    label->show();
    Live.SetText(label.get(), QStringLiteral("1"));
    Live.SetText(label.get(), QStringLiteral("2"));
    EXPECT_EQ(Live.Waiting(), 1);
    label.reset();
    EXPECT_EQ(Live.Waiting(), 0);
    Host.Advance(Frame);
    Live.Flush();
}

} // namespace
