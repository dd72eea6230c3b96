// Build tool: writes a square PNG at a smaller size, for icon themes that want one file per size.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE.png SIDE TARGET.png\n", argv[0]);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    bool sideIsNumber = false;
    const int side = QByteArray(argv[2]).toInt(&sideIsNumber);
    if (source.isNull() || !sideIsNumber || side <= 0) {
        std::fprintf(stderr, "%s: cannot read %s or the side %s\n", argv[0], argv[1], argv[2]);
        return 1;
    }
    // Smooth scaling averages every source pixel, so thin strokes fade instead of vanishing.
    const QImage scaled = source.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!scaled.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
