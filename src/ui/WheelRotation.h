#pragma once
// The wheel picture of the Base page, turned by the wheel's angle.

class TImage32;

// Draws Src's picture turned by Alpha degrees about its centre into Dst's picture. A positive angle
// turns it counter-clockwise on the screen. Dst keeps its picture's size (it takes Src's when it has
// none yet); what the turned picture does not cover is left transparent. A turn by a whole number of
// full circles copies the picture unchanged. False, and Dst untouched, when either control is
// missing or Src has no picture.
bool RotateWheelImage(TImage32 *Src, TImage32 *Dst, float Alpha);
