// Draws the program's icons into PNG files: the main icon 128 (16 and 32 pixels) and the
// seven item-state icons 132..138 (16 pixels), in the 16 colours of a classic palette.
// Usage: vomarel-make-icons OUTPUT_DIR
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

// The colours of the 16-colour palette the icons use.
const QColor kBlack(0, 0, 0), kOlive(128, 128, 0), kNavy(0, 0, 128), kRed(255, 0, 0), kYellow(255, 255, 0),
    kBlue(0, 0, 255), kWhite(255, 255, 255);

QImage Blank(int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A closed folder in a 16-pixel box.
void ClosedFolder(QPainter& p) {
    p.setPen(kBlack);
    p.setBrush(kYellow);
    p.drawPolygon(QPolygonF({{1, 3}, {6, 3}, {7, 5}, {14, 5}, {14, 13}, {1, 13}}));
    p.setPen(kOlive);
    p.drawLine(2, 6, 13, 6);
}

// An open folder in a 16-pixel box.
void OpenFolder(QPainter& p) {
    p.setPen(kBlack);
    p.setBrush(kOlive);
    p.drawPolygon(QPolygonF({{1, 3}, {6, 3}, {7, 5}, {13, 5}, {13, 13}, {1, 13}}));
    p.setBrush(kYellow);
    p.drawPolygon(QPolygonF({{3, 7}, {15, 7}, {13, 13}, {1, 13}}));
}

// A document page with a folded corner and lines of text, in a 16-pixel box.
void File(QPainter& p) {
    p.setPen(kBlack);
    p.setBrush(kWhite);
    p.drawPolygon(QPolygonF({{3, 1}, {10, 1}, {13, 4}, {13, 14}, {3, 14}}));
    p.drawLine(10, 1, 10, 4);
    p.drawLine(10, 4, 13, 4);
    p.setPen(kNavy);
    p.drawLine(5, 7, 11, 7);
    p.drawLine(5, 9, 11, 9);
    p.drawLine(5, 11, 9, 11);
}

// A round mark in the lower right corner, outlined in black so that it stands out on the
// yellow of a folder and on the white of a page.
void Dot(QPainter& p, const QColor& colour) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(kBlack);
    p.setBrush(colour);
    p.drawEllipse(9, 9, 6, 6);
}

// The mark of a selected item: a red dot.
void Marked(QPainter& p) { Dot(p, kRed); }

// The mark of a partly selected folder: a blue dot.
void Partial(QPainter& p) { Dot(p, kBlue); }

// The program's own icon: a blue shield with a white "V" cut by a red scan line.
QImage MainIcon(int size) {
    QImage image = Blank(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.scale(size / 32.0, size / 32.0);
    QPainterPath shield;
    shield.moveTo(16, 1);
    shield.lineTo(29, 5);
    shield.lineTo(28, 18);
    shield.cubicTo(26, 25, 21, 28, 16, 31);
    shield.cubicTo(11, 28, 6, 25, 4, 18);
    shield.lineTo(3, 5);
    shield.closeSubpath();
    p.setPen(QPen(kBlack, 1.5));
    p.setBrush(kBlue);
    p.drawPath(shield);
    p.setPen(QPen(kWhite, 4));
    p.drawPolyline(QPolygonF({{9, 8}, {16, 24}, {23, 8}}));
    p.setPen(QPen(kRed, 2));
    p.drawLine(QPointF(5, 15), QPointF(27, 15));
    return image;
}

bool Save(const QImage& image, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

template <class F>
QImage State(F draw) {
    QImage image = Blank(16);
    QPainter p(&image);
    draw(p);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    // Drawing needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    bool ok = true;
    ok &= Save(MainIcon(32), dir, "128_32.png");
    ok &= Save(MainIcon(16), dir, "128_16.png");
    // 132 closed folder, 133 closed folder marked, 134 open folder, 135 open folder marked,
    // 136 open folder partly marked, 137 file, 138 file marked.
    ok &= Save(State([](QPainter& p) { ClosedFolder(p); }), dir, "132.png");
    ok &= Save(State([](QPainter& p) {
                   ClosedFolder(p);
                   Marked(p);
               }),
               dir, "133.png");
    ok &= Save(State([](QPainter& p) { OpenFolder(p); }), dir, "134.png");
    ok &= Save(State([](QPainter& p) {
                   OpenFolder(p);
                   Marked(p);
               }),
               dir, "135.png");
    ok &= Save(State([](QPainter& p) {
                   OpenFolder(p);
                   Partial(p);
               }),
               dir, "136.png");
    ok &= Save(State([](QPainter& p) { File(p); }), dir, "137.png");
    ok &= Save(State([](QPainter& p) {
                   File(p);
                   Marked(p);
               }),
               dir, "138.png");
    return ok ? 0 : 1;
}
