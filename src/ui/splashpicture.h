#pragma once

#include <QImage>

// The splash window's picture: the module on its rail with two thermocouples, and the
// product lines. The build draws it once (mk64d-splashpicture) and stores its pixels with the
// program, since drawing it costs more than the rest of the splash: its fonts are looked up
// for it alone.
constexpr int SplashPictureWidth = 800;
constexpr int SplashPictureHeight = 641;

// Drawn at `devicePixelRatio` device pixels per pixel (a QImage of that ratio), so that it is
// sharp on a high-density screen.
QImage drawSplashPicture(qreal devicePixelRatio = 1);
