#pragma once

#include <QFont>
#include <QImage>
#include <QString>

// The splash window's picture: the module on its rail with two thermocouples, and the
// product lines. The build draws it once (mk64d-splashpicture) and stores its pixels with the
// program, since drawing it costs more than the rest of the splash: its fonts are looked up
// for it alone.
constexpr int SplashPictureWidth = 800;
constexpr int SplashPictureHeight = 641;

// The product lines under the name, in the user's language.
struct SplashLines {
    QString product;  // "双通道热电偶温度变送模块"
    QString software; // "调试软件 V1.0"
    bool operator==(const SplashLines&) const = default;
};
// The Chinese lines, which the build draws and stores.
SplashLines chineseSplashLines();

// The one face of every text in the picture, whatever the scale and whatever 宋体 is mapped
// to: a sans face that has both Chinese and Latin letters.
QFont splashPictureFont(int pixelSize, bool bold = false);

// Drawn at `devicePixelRatio` device pixels per pixel (a QImage of that ratio), so that it is
// sharp on a high-density screen. A line too long for its place is drawn smaller to fit.
QImage drawSplashPicture(qreal devicePixelRatio = 1,
                         const SplashLines& lines = chineseSplashLines());
