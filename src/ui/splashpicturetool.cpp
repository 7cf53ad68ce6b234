// mk64d-splashpicture FILE [RATIO]: draws the splash picture at RATIO device pixels per pixel
// (default 1) and writes its pixels to FILE, as the 32-bit words of QImage::Format_RGB32, row by
// row, for the program to store as a resource.

#include "ui/splashpicture.h"

#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream err(stderr);
    const qreal ratio = arguments.size() == 3 ? arguments.at(2).toDouble() : 1.0;
    if (arguments.size() < 2 || arguments.size() > 3 || !(ratio >= 1 && ratio <= 4)) {
        err << "usage: mk64d-splashpicture FILE [RATIO from 1 to 4]\n";
        return 2;
    }
    const QImage picture = drawSplashPicture(ratio);
    QFile file(arguments.at(1));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << "cannot write " << arguments.at(1) << ": " << file.errorString() << '\n';
        return 1;
    }
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const char*>(picture.constScanLine(y));
        if (file.write(row, qint64(picture.width()) * 4) != qint64(picture.width()) * 4) {
            err << "cannot write " << arguments.at(1) << ": " << file.errorString() << '\n';
            return 1;
        }
    }
    return file.flush() ? 0 : 1;
}
