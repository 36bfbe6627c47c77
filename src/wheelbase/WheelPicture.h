#pragma once
// The Base page's wheel picture (DstImg): the theme's wheel drawn turned by the wheel's angle.
//
// The picture turns when it is painted: a new angle only asks for a paint, so any number of angle
// changes between two paints (the wheel base reports its position far more often than the screen
// refreshes) cost one turn of the picture. An angle equal to the one shown asks for nothing.

#include <QImage>
#include <QWidget>

class TImage32;

class TWheelPicture : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PictureSize = 200;

    explicit TWheelPicture(QWidget *Parent = nullptr);

    // The hidden source pictures of the two themes (SrcImgDark, SrcImgLight).
    TImage32 *DarkSource() const { return FDark; }
    TImage32 *LightSource() const { return FLight; }
    // Draws from the dark or the light source from now on.
    void SetDarkTheme(bool Dark);
    bool DarkTheme() const { return FDarkTheme; }

    // Degrees; positive turns the picture counter-clockwise on the screen.
    int Angle() const { return FAngle; }
    void SetAngle(int Angle);

    // Paints so far (for the tests of the coalescing).
    int PaintCount() const { return FPaintCount; }

    QSize sizeHint() const override { return {PictureSize, PictureSize}; }

    // The program's own wheel: a rim with three spokes and a centre mark at the top, in the
    // theme's colours, on a transparent background.
    static QImage DrawWheel(bool Dark, int Size = PictureSize);

signals:
    void DoubleClicked();
    void Entered();
    void Left();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mouseDoubleClickEvent(QMouseEvent *Event) override;
    void enterEvent(QEnterEvent *Event) override;
    void leaveEvent(QEvent *Event) override;

private:
    TImage32 *FDark = nullptr;
    TImage32 *FLight = nullptr;
    bool FDarkTheme = true;
    int FAngle = 0;
    int FPaintCount = 0;
};
