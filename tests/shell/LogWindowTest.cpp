// The system log window on the offscreen platform. Its append timer is driven by calling the tick
// directly; lines come in through the real log event bus.

#include "shell/LogWindow.h"
#include "core/BrixConfig.h"
#include "core/Consts.h"
#include "core/Log.h"
#include "core/LogEventBus.h"
#include "ui/Themes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

const QTime FixedTime(10, 11, 12);

void Post(const QString &Text, TColor Color = clSilver, bool Continuous = false)
{
    auto event = std::make_shared<TLogEvent>();
    event->SetText(Text + QStringLiteral("\r\n"));
    event->SetColor(Color);
    event->SetContinuous(Continuous);
    TLogEventBus::Global().Post(event);
}

// Each line of the window with the colours of its text.
struct TShownLine
{
    QString Text;
    std::vector<QColor> Colors;
};

std::vector<TShownLine> ShownLines(QTextEdit *Edit)
{
    std::vector<TShownLine> lines;
    for (QTextBlock block = Edit->document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty() && !block.next().isValid())
            break; // the empty line after the last line end
        TShownLine line{block.text(), {}};
        for (auto it = block.begin(); !it.atEnd(); ++it)
            line.Colors.push_back(it.fragment().charFormat().foreground().color());
        lines.push_back(line);
    }
    return lines;
}

class LogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Closing.store(false);
        FOwner = std::make_unique<QWidget>();
        FOwner->setObjectName(QStringLiteral("MainForm"));
        FOwner->setGeometry(100, 100, 400, 300);
        FForm = new TFormLog(FOwner.get());
        FForm->SetClock([] { return FixedTime; });
        // The test drives the appender itself.
        FForm->Appender()->stop();
    }
    void TearDown() override { FOwner.reset(); }

    void Tick(int Count = 1)
    {
        for (int i = 0; i < Count; ++i)
            FForm->LogAppenderTimer();
    }
    QString Text() const { return FForm->Syslog()->toPlainText(); }

    std::unique_ptr<QWidget> FOwner;
    TFormLog *FForm = nullptr;
};

TEST_F(LogWindowTest, LinesAreStampedColouredAndAppendedOnePerTick)
{
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("System Log"));
    EXPECT_EQ(FForm->Appender()->interval(), 10);

    LogEventMessage(etError, QStringLiteral("Red line"), 0x000000FF, false, true);
    LogEventMessage(etInfo, QStringLiteral(" goes on"), 0x0000FF00, true, true);
    LogMessage(etInfo, QStringLiteral("Plain line"), true);
    LogMessage(etInfo, QStringLiteral("Not for the window"), false);
    LogMessage(etInfo, QStringLiteral("Starting up XQZ UI\r\nVersion:1.2"), true);
    EXPECT_EQ(FForm->QueuedCount(), 4u);

    Tick();
    EXPECT_EQ(Text(), QStringLiteral("[10:11:12] Red line\n")) << "one line per tick";
    Tick(3);
    EXPECT_EQ(Text(), QStringLiteral("[10:11:12] Red line\n"
                                     " goes on\n"
                                     "[10:11:12] Plain line\n"
                                     "[10:11:12] Starting up XQZ UI\n"
                                     "Version:1.2\n"));
    Tick(); // nothing queued: nothing happens
    EXPECT_EQ(FForm->QueuedCount(), 0u);

    const std::vector<TShownLine> lines = ShownLines(FForm->Syslog());
    ASSERT_EQ(lines.size(), 5u);
    const QColor red(255, 0, 0), green(0, 255, 0), silver(0xC0, 0xC0, 0xC0);
    const struct
    {
        std::size_t Line;
        QColor Color;
    } colours[] = {{0, red}, {1, green}, {2, silver}, {3, silver}, {4, silver}};
    for (const auto &c : colours) {
        SCOPED_TRACE(c.Line);
        ASSERT_FALSE(lines[c.Line].Colors.empty());
        for (const QColor &color : lines[c.Line].Colors)
            EXPECT_EQ(color, c.Color);
    }
    EXPECT_EQ(FForm->Syslog()->currentCharFormat().foreground().color(), silver);
}

// In either theme the box is black and every line keeps the colour it was posted in (silver,
// red, yellow, green), also a window made while the light theme is on and lines already shown when
// the theme changes.
TEST_F(LogWindowTest, TheBoxIsBlackAndEveryLineKeepsItsColourInBothThemes)
{
    const QColor red(255, 0, 0), silver(0xC0, 0xC0, 0xC0), yellow(255, 255, 0), green(0, 0x80, 0);
    const QColor posted[] = {red, silver, yellow, green};
    const QPalette before = QApplication::palette();
    for (const TThemeTyp theme : {TThemeTyp::ttLight, TThemeTyp::ttDark}) {
        const bool dark = theme == TThemeTyp::ttDark;
        SCOPED_TRACE(dark ? "dark" : "light");
        // The theme as the main window applies it: the global and the application's palette.
        Theme = theme;
        QApplication::setPalette(ThemePalette(theme));
        auto *form = new TFormLog(FOwner.get());
        form->Appender()->stop();
        LogEventMessage(etError, QStringLiteral("Red"), 0x000000FF, false, true);
        LogMessage(etInfo, QStringLiteral("Silver"), true);
        LogEventMessage(etInfo, QStringLiteral("Yellow"), 0x0000FFFF, false, true);
        LogEventMessage(etInfo, QStringLiteral("Green"), 0x00008000, false, true);
        for (int i = 0; i < 4; ++i)
            form->LogAppenderTimer();
        // Then the other theme comes.
        QApplication::setPalette(ThemePalette(dark ? TThemeTyp::ttLight : TThemeTyp::ttDark));
        QApplication::processEvents();
        for (QTextEdit *box : {form->Syslog(), FForm->Syslog()}) {
            EXPECT_EQ(box->palette().color(QPalette::Base), QColor(Qt::black));
            EXPECT_EQ(box->palette().color(QPalette::Text), silver);
        }
        const std::vector<TShownLine> shown = ShownLines(form->Syslog());
        ASSERT_EQ(shown.size(), 4u);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(shown[i].Text.toStdString());
            for (const QColor &colour : shown[i].Colors)
                EXPECT_EQ(colour, posted[i]);
        }
        // The next line's default.
        EXPECT_EQ(form->Syslog()->currentCharFormat().foreground().color(), silver);
        delete form;
    }
    Theme = TThemeTyp::ttDark;
    QApplication::setPalette(before);
}

TEST_F(LogWindowTest, AFloodFromAnotherThreadNeverBlocksAndDropsAreCounted)
{
    constexpr int Posted = 5000;
    // Nothing empties the queue while the thread posts: a poster that waited for room would
    // never come back.
    std::thread poster([] {
        for (int i = 0; i < Posted; ++i)
            Post(QStringLiteral("line %1").arg(i));
    });
    poster.join();

    EXPECT_EQ(FForm->QueuedCount(), std::size_t(TFormLog::QueueCapacity));
    EXPECT_EQ(FForm->DroppedCount(), std::uint64_t(Posted - TFormLog::QueueCapacity));

    Tick(TFormLog::QueueCapacity + 1);
    const std::vector<TShownLine> lines = ShownLines(FForm->Syslog());
    ASSERT_EQ(lines.size(), std::size_t(TFormLog::QueueCapacity + 1));
    EXPECT_EQ(lines[0].Text, QStringLiteral("[10:11:12] line 0"));
    EXPECT_EQ(lines[255].Text, QStringLiteral("[10:11:12] line 255"));
    EXPECT_EQ(
        lines[256].Text,
        QStringLiteral("[10:11:12] 4744 log lines dropped: lines came faster than this window shows them"));
    EXPECT_EQ(lines[256].Colors.front(), QColor(255, 255, 0));

    // Said once: the next line comes without another note.
    Post(QStringLiteral("after the flood"));
    Tick(2);
    EXPECT_TRUE(Text().endsWith(QStringLiteral("them\n[10:11:12] after the flood\n")));
}

TEST_F(LogWindowTest, TheDropNoteStandsWhereTheLinesWentMissing)
{
    for (int i = 0; i < TFormLog::QueueCapacity; ++i)
        Post(QStringLiteral("early %1").arg(i));
    Post(QStringLiteral("lost 1"));
    Post(QStringLiteral("lost 2"));
    Post(QStringLiteral("lost 3"));
    Tick(); // room for one more
    Post(QStringLiteral("after the gap"));
    Tick(TFormLog::QueueCapacity + 1);

    const std::vector<TShownLine> lines = ShownLines(FForm->Syslog());
    ASSERT_EQ(lines.size(), std::size_t(TFormLog::QueueCapacity + 2));
    EXPECT_EQ(lines[255].Text, QStringLiteral("[10:11:12] early 255"));
    EXPECT_EQ(
        lines[256].Text,
        QStringLiteral("[10:11:12] 3 log lines dropped: lines came faster than this window shows them"));
    EXPECT_EQ(lines[257].Text, QStringLiteral("[10:11:12] after the gap"));
    EXPECT_FALSE(Text().contains(QStringLiteral("lost")));
    EXPECT_EQ(FForm->DroppedCount(), 3u);
}

TEST_F(LogWindowTest, LinesPostedBeforeTheWindowExistedAreNotShown)
{
    FOwner.reset();
    Post(QStringLiteral("too early"));
    FOwner = std::make_unique<QWidget>();
    FForm = new TFormLog(FOwner.get());
    FForm->Appender()->stop();
    Tick();
    EXPECT_TRUE(Text().isEmpty());
}

// Sees every event of the application before its receiver does.
class TEventRecorder : public QObject
{
public:
    explicit TEventRecorder(std::function<void(QObject *, QEvent *)> Record) : FRecord(std::move(Record)) {}

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        FRecord(Watched, Event);
        return false;
    }

private:
    std::function<void(QObject *, QEvent *)> FRecord;
};

// ShowLogWindow and the sticky placement beside the owner.
class ShowLogWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FConfig = std::make_unique<TBrixConfig>();
        FConfig->SetPath(FDir.filePath(QStringLiteral("settings.ini")));
        Config = FConfig.get();
        FOwner = std::make_unique<QWidget>();
        FOwner->setObjectName(QStringLiteral("MainForm"));
        FOwner->setFixedSize(400, 300);
        FOwner->move(100, 100);
        FOwner->show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        FOwner.reset();
        Config = nullptr;
    }

    std::unique_ptr<TBrixConfig> FConfig;
    std::unique_ptr<QWidget> FOwner;
    QTemporaryDir FDir;
};

TEST_F(ShowLogWindowTest, AtStartTheSavedStateDecidesAfterwardsItIsShown)
{
    const struct
    {
        const char *Restore; // Window/RestoreLastWindowStates, nullptr: missing
        const char *Log;     // WindowState/LogWindow
        bool Shown;
    } cases[] = {
        {nullptr, nullptr, true}, {"1", "1", true}, {"1", "0", false}, {"0", "1", false}, {"0", "0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Restore ? c.Restore : "-") + "/" + (c.Log ? c.Log : "-"));
        delete FormLog.data();
        FConfig->EraseSection(QStringLiteral("Window"));
        FConfig->EraseSection(QStringLiteral("WindowState"));
        if (c.Restore)
            FConfig->WriteString(QStringLiteral("Window"), QStringLiteral("RestoreLastWindowStates"),
                                 c.Restore);
        if (c.Log)
            FConfig->WriteString(QStringLiteral("WindowState"), QStringLiteral("LogWindow"), c.Log);

        bool startup = true;
        EXPECT_EQ(ShowLogWindow(FOwner.get(), startup), c.Shown);
        EXPECT_FALSE(startup);
        const TFormLog *form = FormLog.data();
        if (!form) {
            ADD_FAILURE() << "the window must exist even when hidden";
            continue;
        }
        EXPECT_EQ(form->isVisible(), c.Shown);
        EXPECT_EQ(form->height(), 300);
        EXPECT_EQ(form->width(), 300);
        EXPECT_EQ(form->minimumWidth(), 300);
        EXPECT_EQ(form->maximumWidth(), 600);

        // Window, Log later on: shown whatever was saved.
        EXPECT_TRUE(ShowLogWindow(FOwner.get(), startup));
    }
}

TEST_F(ShowLogWindowTest, AnOwnerNotYetOnScreenAppearsFirstAndItsLogWindowFollows)
{
    // The main window during its creation: the log window is made, and shown only after it.
    QWidget owner;
    owner.setFixedSize(400, 300);
    std::vector<const QObject *> shown;
    TEventRecorder recorder([&](QObject *Watched, QEvent *Event) {
        if (Event->type() == QEvent::Show && Watched->isWidgetType() &&
            static_cast<QWidget *>(Watched)->isWindow())
            shown.push_back(Watched);
    });
    qApp->installEventFilter(&recorder);
    bool startup = true;
    EXPECT_TRUE(ShowLogWindow(&owner, startup)) << "the Log menu item is checked at once";
    ASSERT_FALSE(FormLog.isNull());
    TFormLog *form = FormLog;
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());

    owner.show();
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    qApp->removeEventFilter(&recorder);
    EXPECT_TRUE(form->isVisible());
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0], &owner);
    EXPECT_EQ(shown[1], form);
    delete form;
}

TEST_F(ShowLogWindowTest, ClosingHidesAndTheSameWindowComesBackWithItsLines)
{
    bool startup = false;
    ASSERT_TRUE(ShowLogWindow(FOwner.get(), startup));
    TFormLog *first = FormLog;
    first->Appender()->stop();
    Post(QStringLiteral("kept"));
    first->LogAppenderTimer();

    first->close();
    EXPECT_FALSE(first->isVisible());
    ASSERT_EQ(FormLog.data(), first) << "closing must not free the window";

    EXPECT_TRUE(ShowLogWindow(FOwner.get(), startup));
    EXPECT_EQ(FormLog.data(), first);
    EXPECT_TRUE(first->Syslog()->toPlainText().contains(QStringLiteral("kept")));
}

TEST_F(ShowLogWindowTest, EveryNewLineScrollsToTheEndAlsoOnceReopenedAtAnotherWidth)
{
    bool startup = false;
    ASSERT_TRUE(ShowLogWindow(FOwner.get(), startup));
    TFormLog *form = FormLog;
    ASSERT_NE(form, nullptr);
    form->Appender()->stop();
    QTextEdit *edit = form->Syslog();
    ASSERT_NE(edit, nullptr);
    QScrollBar *bar = edit->verticalScrollBar();
    const auto post = [form](int Count, const QString &Prefix) {
        for (int i = 0; i < Count; ++i) {
            // As long as the program's lines often are: they wrap in the box.
            Post(Prefix + QString::number(i) +
                 QStringLiteral(": a line long enough to take two or three rows of the box at its width"));
            form->LogAppenderTimer();
        }
        QApplication::processEvents();
    };
    // The last line is on screen when the bottom of the box reaches the end of the text.
    const auto newestShown = [edit, bar] {
        const QPoint bottom(4, edit->viewport()->height() - 1);
        return bar->value() == bar->maximum() &&
               edit->cursorForPosition(bottom).blockNumber() >= edit->document()->blockCount() - 2;
    };
    const auto reopen = [&](int Lines) {
        form->close();
        post(Lines, QStringLiteral("while hidden "));
        EXPECT_TRUE(ShowLogWindow(FOwner.get(), startup));
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    };

    post(60, QStringLiteral("before "));
    ASSERT_GT(bar->maximum(), 0) << "the box needs more lines than it can show";
    EXPECT_TRUE(newestShown()) << "while open, every line scrolls to the end";
    // Made wider while it was open, it comes back at the width it starts with: the lines wrap
    // anew once it is on screen, and the text grows below what was shown.
    form->resize(form->width() + 150, form->height());
    QApplication::processEvents();
    reopen(120);
    EXPECT_TRUE(newestShown()) << "value " << bar->value() << " of " << bar->maximum();

    // The user scrolled up to read: the next line scrolls to the end all the same, whether it
    // comes while the window is open or while it is hidden.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    ASSERT_EQ(bar->value(), 0);
    post(1, QStringLiteral("while open "));
    EXPECT_TRUE(newestShown()) << "value " << bar->value() << " of " << bar->maximum();
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    form->resize(form->width() + 150, form->height());
    QApplication::processEvents();
    reopen(120);
    EXPECT_TRUE(newestShown()) << "value " << bar->value() << " of " << bar->maximum();
    // With no new line the box is where the user left it.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    reopen(0);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(ShowLogWindowTest, TheWindowFollowsItsOwner)
{
    // Positions are those of the outer frames: 5 pixels right of the owner's right edge, level
    // with its top.
    const auto beside = [this] {
        const QRect owner = FOwner->frameGeometry();
        return QPoint(owner.right() + 1 + 5, owner.top());
    };
    // An owner and moves that leave room beside it on the test screen (800 pixels wide).
    FOwner->setFixedWidth(250);
    FOwner->move(0, 100);
    QApplication::processEvents();
    bool startup = false;
    ASSERT_TRUE(ShowLogWindow(FOwner.get(), startup));
    QApplication::processEvents();
    TFormLog *form = FormLog;
    EXPECT_EQ(form->pos(), beside()) << "beside the owner when shown";

    const struct
    {
        const char *Name;
        QPoint OwnerPos;
        int OwnerWidth;
    } moves[] = {
        {"100 pixels right", {100, 100}, 250},
        {"down", {100, 150}, 250},
        {"wider: the right edge moved", {100, 150}, 350},
    };
    for (const auto &m : moves) {
        SCOPED_TRACE(m.Name);
        FOwner->setFixedWidth(m.OwnerWidth);
        FOwner->move(m.OwnerPos);
        QApplication::processEvents();
        ASSERT_EQ(FOwner->pos(), m.OwnerPos);
        const QPoint expected = beside();
        auto *animation = form->findChild<QPropertyAnimation *>();
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->state(), QAbstractAnimation::Running);
        EXPECT_EQ(animation->endValue().toPoint(), expected);
        EXPECT_EQ(animation->duration(), 350);
        EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::InElastic);
        animation->setCurrentTime(animation->duration());
        EXPECT_EQ(form->pos(), expected);
        EXPECT_EQ(form->size(), QSize(300, 300)) << "only the position follows";
    }
}

TEST_F(ShowLogWindowTest, NextToAMaximisedOrScreenWideOwnerItStaysOnTheScreen)
{
    const QRect area = FOwner->screen()->availableGeometry();
    bool startup = false;
    ASSERT_TRUE(ShowLogWindow(FOwner.get(), startup));
    QApplication::processEvents();
    TFormLog *form = FormLog;
    const auto settle = [form] {
        QApplication::processEvents();
        if (auto *animation = form->findChild<QPropertyAnimation *>())
            animation->setCurrentTime(animation->duration());
    };

    const struct
    {
        const char *Name;
        std::function<void(QWidget &)> Act;
        bool Beside; // room to the right of the owner
    } cases[] = {
        {"narrow owner at the left", [](QWidget &o) { o.setFixedSize(250, 300), o.move(0, 100); }, true},
        {"owner reaching the screen's right edge",
         [area](QWidget &o) { o.setFixedWidth(area.width() - 100), o.move(50, 100); }, false},
        {"maximised owner",
         [](QWidget &o) {
             o.setMinimumSize(0, 0), o.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
             o.showMaximized();
         },
         false},
        {"owner restored", [](QWidget &o) { o.showNormal(), o.setFixedSize(250, 300), o.move(0, 100); },
         true},
        // A window of one size that the window manager maximises all the same: its controls keep
        // their size at the top left of the stretched frame, and the log window goes beside them.
        {"maximised owner of one size",
         [](QWidget &o) {
             o.setFixedSize(560, 300);
             o.showMaximized();
         },
         true},
        {"restored again", [](QWidget &o) { o.showNormal(), o.setFixedSize(250, 300), o.move(0, 100); },
         true},
        {"owner half off the bottom", [area](QWidget &o) { o.move(0, area.bottom() - 100); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Act(*FOwner);
        settle();
        EXPECT_TRUE(area.contains(form->frameGeometry())) << "the whole log window is on the screen";
        // The owner's controls: its frame, or as much of it as they fill.
        const QRect owner(FOwner->frameGeometry().topLeft(), FOwner->frameGeometry().size().boundedTo(
                                                                 FOwner->maximumSize() + FOwner->frameGeometry().size() -
                                                                 FOwner->size()));
        if (c.Beside)
            EXPECT_EQ(form->x(), owner.right() + 1 + 5);
        else
            EXPECT_EQ(form->frameGeometry().right(), area.right()) << "at the screen's right edge";
    }
}

// A screen too narrow for the owner and the log window side by side (the test screen is 800 pixels
// wide): shown, the log window makes the owner move to the screen's left edge and takes the room
// that is left, covering nothing of the owner; with room again it has its width back.
TEST_F(ShowLogWindowTest, OnASmallScreenTheOwnerMakesRoomAndTheWindowTakesWhatIsLeft)
{
    const QRect area = FOwner->screen()->availableGeometry();
    FOwner->setFixedSize(520, 300);
    FOwner->move(100, 100);
    QApplication::processEvents();
    bool startup = false;
    ASSERT_TRUE(ShowLogWindow(FOwner.get(), startup));
    QApplication::processEvents();
    TFormLog *form = FormLog;
    const QRect owner = FOwner->frameGeometry();
    EXPECT_EQ(owner.left(), area.left()) << "the owner moved over";
    EXPECT_EQ(owner.top(), 100);
    const QRect log = form->frameGeometry();
    EXPECT_FALSE(log.intersects(owner)) << "nothing of the owner covered";
    EXPECT_EQ(log.left(), owner.right() + 1 + TFormLog::OwnerGap);
    EXPECT_EQ(log.right(), area.right());
    EXPECT_LT(form->width(), 300);
    EXPECT_EQ(form->minimumWidth(), form->width());

    // The owner made narrower: the room is back, and so is the width.
    FOwner->setFixedWidth(300);
    QApplication::processEvents();
    if (auto *animation = form->findChild<QPropertyAnimation *>())
        animation->setCurrentTime(animation->duration());
    EXPECT_EQ(form->width(), 300);
    EXPECT_EQ(form->minimumWidth(), 300);
    EXPECT_FALSE(form->frameGeometry().intersects(FOwner->frameGeometry()));
}

} // namespace
