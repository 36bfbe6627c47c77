#pragma once
// Labels that show values a device streams, put on screen at the pace of the display. A report
// may bring a new value a thousand times a second; the screen shows sixty frames. Each label takes
// a new text at once when its text has not changed for a frame; the changes that follow within
// that frame wait and the newest of them is shown when the frame ends. A label that is not on
// screen (its page is not shown) takes its newest text when it comes on screen, and costs nothing
// before. A text equal to the one shown changes nothing. So a single change still shows at once,
// and a stream of them costs one relayout and repaint of the label per frame instead of one per
// report.

#include "ui/TimerSource.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QLabel;

class TLiveLabels : public QObject
{
public:
    explicit TLiveLabels(QObject *Parent = nullptr);
    ~TLiveLabels() override;

    // The label's newest text: shown now, or at the end of this frame.
    void SetText(QLabel *Label, const QString &Text);
    // The newest text given for Label (its own text when none was given).
    QString Text(const QLabel *Label) const;
    // Shows every waiting text now.
    void Flush();
    // Texts waiting for the end of the frame, or for their label to come on screen.
    int Waiting() const { return FWaiting; }

    // The length of a frame of the primary screen (16 ms at 60 Hz).
    static int FrameIntervalMs();

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    struct TEntry
    {
        QLabel *Label = nullptr;
        QString Text;
        qint64 ShownAt = 0;
        bool Waiting = false;
    };

    QHash<const QLabel *, TEntry> FEntries;
    std::unique_ptr<ITimer> FTimer;
    int FWaiting = 0;
};
