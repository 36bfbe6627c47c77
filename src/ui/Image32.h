#pragma once
// An image control holding a 32-bit picture, optionally drawn over its parent's background.

#include <QImage>
#include <QWidget>

// Where a picture smaller than the control is drawn.
enum class TBitmapAlign : int
{
    baTopLeft = 0,
    baCenter = 1,
    baTile = 2
};
// How the picture is sized: as it is, or stretched over the whole control.
enum class TScaleMode : int
{
    smNormal = 0,
    smStretch = 1
};

class TImage32 : public QWidget
{
    Q_OBJECT

public:
    explicit TImage32(QWidget *Parent = nullptr);

    // The picture, kept as premultiplied ARGB32. Setting it repaints the control.
    const QImage &Bitmap() const { return FBitmap; }
    void SetBitmap(const QImage &Value);

    // Let the parent's background show behind the picture instead of clearing the control first.
    // Has no effect without a parent or with a tiled or stretched picture, which cover the control.
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);

    TBitmapAlign BitmapAlign() const { return FBitmapAlign; }
    void SetBitmapAlign(TBitmapAlign Value);
    TScaleMode ScaleMode() const { return FScaleMode; }
    void SetScaleMode(TScaleMode Value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *Event) override;

private:
    bool ClearsBackground() const;

    QImage FBitmap;
    bool FTransparent = false;
    TBitmapAlign FBitmapAlign = TBitmapAlign::baTopLeft;
    TScaleMode FScaleMode = TScaleMode::smNormal;
};
