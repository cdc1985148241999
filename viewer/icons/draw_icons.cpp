// Draws the viewer's icons and logo into OUTPUT_DIR at build time: the tool bar's PNG icons, the
// 108 x 97 logo, and the window icon as a multi-size .ico file.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Draws each icon from code, so that no image files need to be kept. Each icon has a painter
// function working in 32 x 32 units, and draw() supplies a transparent canvas scaled to the wanted
// pixel size. main() pairs file names with painters and saves them as PNG, then saves the logo and
// packs several sizes of lens() into one .ico file. Within a painter the order of calls matters:
// later shapes cover earlier ones, and pen and brush stay set until changed.
const QColor INK(40, 52, 70);
const QColor ACCENT(33, 150, 83);
const QColor LENS(52, 120, 200);

using Painting = std::function<void(QPainter&)>;

// Paints on a 32 x 32 canvas scaled to `size` pixels.
QImage draw(int size, const Painting& paint) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before anything is painted.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on coordinates are canvas units: at size 64, a point at 16 lands on pixel 32.
    p.scale(size / 32.0, size / 32.0);
    paint(p);
    return image;
}

void play(QPainter& p) {
    QPainterPath path;
    path.moveTo(9, 5);
    path.lineTo(27, 16);
    path.lineTo(9, 27);
    path.closeSubpath();
    p.fillPath(path, ACCENT);
}

void pause(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    p.drawRoundedRect(QRectF(8, 6, 6, 20), 1.5, 1.5);
    p.drawRoundedRect(QRectF(18, 6, 6, 20), 1.5, 1.5);
}

void save(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(LENS);
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
    // The white label and shutter go over the blue body, and the small blue slot over the shutter.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 4, 14, 9));
    p.drawRoundedRect(QRectF(8, 17, 16, 11), 1, 1);
    p.setBrush(LENS);
    p.drawRect(QRectF(18, 6, 3, 5));
}

// Also serves unchanged as the zoom-out icon, with the horizontal bar as its minus sign. It leaves
// the green bar pen set, which zoom_in relies on.
void magnifier(QPainter& p) {
    p.setPen(QPen(INK, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(QPen(INK, 4.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 20), QPointF(28, 28));
    p.setPen(QPen(ACCENT, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8.5, 13), QPointF(17.5, 13));
}

void zoom_in(QPainter& p) {
    magnifier(p);
    // Drawn with the pen magnifier() left behind, this turns the minus into a plus.
    p.drawLine(QPointF(13, 8.5), QPointF(13, 17.5));
}

void refresh(QPainter& p) {
    p.setPen(QPen(ACCENT, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: the arc
    // starts at 60 degrees and spans 280, leaving a gap of 80.
    p.drawArc(QRectF(6, 6, 20, 20), 60 * 16, 280 * 16);
    QPainterPath head;  // the arrow head at the arc's start, pointing along it
    head.moveTo(24, 2);
    head.lineTo(25, 12);
    head.lineTo(15, 9);
    head.closeSubpath();
    p.fillPath(head, ACCENT);
}

void setting(QPainter& p) {
    QPainterPath gear;
    const int teeth = 8;
    // Sixteen steps alternate between tooth tips at radius 14 and gaps at 10.5. Each adds two
    // points 0.36 radians apart, a little less than the step of 0.39, so the outline keeps moving
    // forward.
    for (int i = 0; i < teeth * 2; ++i) {
        const double angle = M_PI * i / teeth;
        const double r = i % 2 ? 10.5 : 14;
        for (double d : {-0.18, 0.18}) {
            const QPointF point(16 + r * qCos(angle + d), 16 + r * qSin(angle + d));
            if (gear.elementCount() == 0)
                gear.moveTo(point);
            else
                gear.lineTo(point);
        }
    }
    gear.closeSubpath();
    gear.addEllipse(QPointF(16, 16), 4.5, 4.5);
    // With the odd-even rule the circle inside the outline becomes a hole; it is not painted over.
    gear.setFillRule(Qt::OddEvenFill);
    p.fillPath(gear, INK);
}

void window_switch(QPainter& p) {
    p.setPen(QPen(INK, 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3, 7, 12, 18));
    p.setBrush(QColor(200, 225, 250));
    p.drawRect(QRectF(17, 7, 12, 18));
    p.setPen(QPen(ACCENT, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    p.drawLine(QPointF(21, 12), QPointF(25, 16));
    p.drawLine(QPointF(21, 20), QPointF(25, 16));
}

// A camera lens: the window icon.
void lens(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(INK);
    // Painted from the largest shape to the smallest, because each covers the middle of the one
    // before.
    p.drawRoundedRect(QRectF(1, 5, 30, 22), 5, 5);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(16, 16), 9.5, 9.5);
    p.setBrush(LENS);
    p.drawEllipse(QPointF(16, 16), 7.5, 7.5);
    p.setBrush(QColor(15, 30, 60));
    p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
    p.setBrush(QColor(255, 255, 255, 180));
    p.drawEllipse(QPointF(13.5, 13.5), 1.6, 1.6);
    p.setBrush(ACCENT);
    p.drawEllipse(QPointF(26, 9), 1.8, 1.8);
}

// The about dialog's logo, 108 x 97: two lenses (two cameras) over the program's name.
QImage logo() {
    QImage image(108, 97, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 241, 248));
    p.drawRoundedRect(QRectF(1, 1, 106, 95), 14, 14);
    // Each lens is 44 pixels wide, so they span 8 to 52 and 56 to 100, with equal margins in the
    // width of 108.
    for (int x : {8, 56}) {
        // Without save and restore the second lens would be shifted and scaled on top of the first
        // one's transform, and the text below too.
        p.save();
        p.translate(x, 10);
        p.scale(44 / 32.0, 44 / 32.0);
        lens(p);
        p.restore();
    }
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.setPen(INK);
    p.drawText(QRectF(0, 60, 108, 32), Qt::AlignCenter, "Bivue");
    return image;
}

// An .ico file whose entries are PNG images (one per size).
QByteArray ico(const std::vector<QImage>& images) {
    // All images are encoded first, since the directory at the front of the file needs their byte
    // sizes.
    std::vector<QByteArray> pngs;
    for (const QImage& image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        pngs.push_back(png);
    }
    QByteArray out;
    auto u16 = [&out](unsigned v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    // Low half first, as the format is little-endian throughout.
    auto u32 = [&u16](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    u16(0), u16(1), u16(unsigned(images.size()));  // reserved, type icon, count
    // The first image follows the 6-byte header and one 16-byte entry per image: with six images,
    // at byte 102.
    unsigned offset = 6 + 16 * unsigned(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        // Width and height are one byte each, where 0 stands for 256. Both come from the width, so
        // the images must be square.
        out.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        out.append(char(0)).append(char(0));  // no palette, reserved
        u16(1), u16(32);                      // planes, bits a pixel
        u32(unsigned(pngs[i].size())), u32(offset);
        offset += unsigned(pngs[i].size());
    }
    // Must keep the order of the entries, whose offsets were added up in that order.
    for (const QByteArray& png : pngs) out.append(png);
    return out;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application object is made, which is when Qt picks its platform; the drawing
    // then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after QGuiApplication has removed the options it recognises from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_icons OUTPUT_DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    const std::pair<const char*, Painting> icons[] = {
        {"play", play},       {"pause", pause},          {"save", save},
        {"zoomin", zoom_in},  {"zoomout", magnifier},    {"view-refresh", refresh},
        {"setting", setting}, {"window", window_switch},
    };
    // A failure is remembered without stopping, so the remaining files are still attempted and one
    // message covers them all.
    bool ok = true;
    for (const auto& [name, paint] : icons)
        ok &= draw(32, paint).save(dir.filePath(QString(name) + ".png"), "PNG");
    ok &= logo().save(dir.filePath("logo.png"), "PNG");
    std::vector<QImage> sizes;
    // Each size is painted anew from the shapes, which keeps edges sharper than shrinking one
    // large image.
    for (int size : {16, 24, 32, 48, 64, 128}) sizes.push_back(draw(size, lens));
    ok &= write(dir.filePath("app.ico"), ico(sizes));
    if (!ok) std::fprintf(stderr, "draw_icons: cannot write into %s\n", argv[1]);
    return ok ? 0 : 1;
}
