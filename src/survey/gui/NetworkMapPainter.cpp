#include "survey/gui/NetworkMapPainter.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>

namespace {
// The tables' styles: the coordinator's row silver and underlined, routers missing from the
// device table grey on light grey.
const QColor kCoordinatorFill(0xC0, 0xC0, 0xC0);
const QColor kMissingFill(0xF5, 0xF5, 0xF5);
const QColor kMissingText(0x80, 0x80, 0x80);
const QColor kRouterFill(0xE3, 0xF0, 0xFB);
const QColor kOutline(0x37, 0x47, 0x4F);
const QColor kUnanswered(0xC6, 0x28, 0x28);
const QColor kUnansweredFill(0xFF, 0xEB, 0xEE);
const QColor kRing(0xE4, 0xE7, 0xEB);
const QColor kMarked(0xFF, 0xA0, 0x00);
// A comparison's overlay.
const QColor kLostLink(0xD3, 0x2F, 0x2F);
const QColor kNewLink(0x1E, 0x63, 0xD6);
const QColor kChanged(0x8E, 0x24, 0xAA);
constexpr double kOverlayWidth = 2.6;

constexpr int kThinAlpha = 120;
constexpr double kParentWidth = 2.4;
constexpr double kThinWidth = 1.0;
constexpr double kMargin = 24;
constexpr double kPngScale = 2;
constexpr double kLargeMap = 1600;
constexpr double kLegendShare = 3; // a full-size legend beside drawings at least 3 times its height

const char kSampleLabel[] = "000000000"; // the widest label a serial number makes

QString apartTitle(const NetworkMap& map) {
    bool other = false;
    bool unanswered = false;
    for (const MapNode& n : map.nodes())
        if (n.apart) (n.unanswered ? unanswered : other) = true;
    if (unanswered && !other) return QStringLiteral("Не ответили");
    if (other && !unanswered) return QStringLiteral("Нет пути к координатору");
    return QStringLiteral("Не ответили; нет пути к координатору");
}

bool hasApart(const NetworkMap& map) {
    return std::any_of(map.nodes().begin(), map.nodes().end(),
                       [](const MapNode& n) { return n.apart; });
}

double radiusOf(const NetworkMap& map, const MapNode& node) {
    return node.coordinator ? map.metrics().coordinatorRadius : map.metrics().nodeRadius;
}

void cross(QPainter& p, QPointF c, double r) {
    const double d = r * 0.55;
    p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
    p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
}
} // namespace

NetworkMapPainter::NetworkMapPainter(const QFont& font) : font_(font), bold_(font) {
    bold_.setBold(true);
    bold_.setUnderline(true);
    const QFontMetricsF fm(font_);
    metrics_.labelLength = std::ceil(fm.horizontalAdvance(QLatin1String(kSampleLabel))) + 2;
    metrics_.labelHeight = std::ceil(fm.height());
    metrics_.nodeRadius = std::max(6.0, std::round(fm.height() * 0.45));
    metrics_.coordinatorRadius = metrics_.nodeRadius * 1.7;
    metrics_.gap = std::max(4.0, std::round(fm.height() * 0.35));
}

QColor NetworkMapPainter::linkColour(LinkBand band) {
    switch (band) {
    case LinkBand::Excellent:
        return QColor(0x1B, 0x9E, 0x3E);
    case LinkBand::Good:
        return QColor(0x8A, 0xB8, 0x1E);
    case LinkBand::Fair:
        return QColor(0xF0, 0x9A, 0x16);
    case LinkBand::Poor:
        break;
    }
    return QColor(0xD8, 0x3A, 0x2E);
}

QRectF NetworkMapPainter::bounds(const NetworkMap& map) const {
    const MapMetrics& m = map.metrics();
    QRectF r;
    if (map.ringCount() > 0) {
        const double outer =
            map.ringRadius(map.ringCount() - 1) + m.nodeRadius + m.gap + m.labelLength;
        r = QRectF(-outer, -outer, 2 * outer, 2 * outer);
        r |= QRectF(-m.labelLength, 0, 2 * m.labelLength, m.coordinatorRadius + 2 * m.labelHeight);
    }
    for (const MapNode& n : map.nodes())
        if (n.apart)
            r |= QRectF(n.pos.x() - m.nodeRadius, n.pos.y() - m.nodeRadius,
                        2 * m.nodeRadius + m.gap + m.labelLength, 2 * m.nodeRadius);
    if (hasApart(map)) {
        const QFontMetricsF fm(font_);
        r |= QRectF(map.apartOrigin() - QPointF(0, 2 * m.labelHeight),
                    QSizeF(fm.horizontalAdvance(apartTitle(map)), m.labelHeight));
    }
    return r.adjusted(-kMargin, -kMargin, kMargin, kMargin);
}

int NetworkMapPainter::nodeAt(const NetworkMap& map, QPointF at) {
    int best = -1;
    double bestDistance = 0;
    for (size_t i = 0; i < map.nodes().size(); ++i) {
        const MapNode& n = map.nodes()[i];
        const QPointF d = n.pos - at;
        const double distance = std::hypot(d.x(), d.y());
        if (distance <= radiusOf(map, n) + 3 && (best < 0 || distance < bestDistance)) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

void NetworkMapPainter::paint(QPainter& p, const NetworkMap& map, int marked,
                              const MapOverlay* overlay) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font_);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kRing, 1, Qt::DashLine));
    for (int hop = 1; hop < map.ringCount(); ++hop)
        p.drawEllipse(QPointF(0, 0), map.ringRadius(hop), map.ringRadius(hop));

    // Thin neighbour links under the parent links, so the tree stays readable; the more of
    // them, the fainter each one.
    const int thinAlpha =
        std::clamp(int(kThinAlpha * 240 / std::max<size_t>(1, map.links().size())), 28, kThinAlpha);
    for (const bool parents : {false, true})
        for (const MapLink& l : map.links()) {
            const MapNode& a = map.nodes()[size_t(l.a)];
            const MapNode& b = map.nodes()[size_t(l.b)];
            if (l.parentLink != parents || a.apart || b.apart) continue;
            QColor colour = linkColour(LinkBandFor(l.linkQuality));
            if (!parents) colour.setAlpha(thinAlpha);
            QPen pen(colour, parents ? kParentWidth : kThinWidth, Qt::SolidLine, Qt::RoundCap);
            pen.setCosmetic(screenPens_);
            p.setPen(pen);
            p.drawLine(a.pos, b.pos);
        }

    if (hasApart(map)) {
        p.setPen(kMissingText);
        p.drawText(map.apartOrigin() - QPointF(0, map.metrics().labelHeight * 0.8),
                   apartTitle(map));
    }
    if (overlay) paintOverlay(p, map, *overlay);
    std::vector<char> crossed(map.nodes().size(), 0);
    if (overlay)
        for (int n : overlay->crossed)
            crossed[size_t(n)] = 1;
    for (size_t i = 0; i < map.nodes().size(); ++i) {
        paintNode(p, map, map.nodes()[i], int(i) == marked, crossed[i]);
        paintLabel(p, map, map.nodes()[i]);
    }
    p.restore();
}

void NetworkMapPainter::paintOverlay(QPainter& p, const NetworkMap& map,
                                     const MapOverlay& overlay) const {
    const auto lines = [&](const std::vector<std::pair<int, int>>& pairs, const QPen& pen) {
        QPen cosmetic = pen;
        cosmetic.setCosmetic(screenPens_);
        p.setPen(cosmetic);
        for (const auto& [a, b] : pairs)
            p.drawLine(map.nodes()[size_t(a)].pos, map.nodes()[size_t(b)].pos);
    };
    lines(overlay.lostLinks, QPen(kLostLink, kOverlayWidth, Qt::DashLine, Qt::FlatCap));
    lines(overlay.formerParents, QPen(kLostLink, kOverlayWidth, Qt::DashDotLine, Qt::FlatCap));
    lines(overlay.newLinks, QPen(kNewLink, kOverlayWidth, Qt::SolidLine, Qt::RoundCap));
    // The new parent beside the former one, so a move reads as both.
    std::vector<std::pair<int, int>> newParents;
    for (const auto& [node, former] : overlay.formerParents)
        if (const int parent = map.nodes()[size_t(node)].parent; parent >= 0 && parent != former)
            newParents.push_back({node, parent});
    lines(newParents, QPen(kNewLink, kOverlayWidth, Qt::SolidLine, Qt::RoundCap));
    // On screen the rings keep a size of their own, so changed nodes stand out zoomed out too;
    // crossed nodes need none.
    QPen ring(kChanged, screenPens_ ? 2.5 : 2);
    ring.setCosmetic(screenPens_);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    const double scale = screenPens_ ? std::max(p.worldTransform().m11(), 1e-3) : 1;
    std::vector<char> crossed(map.nodes().size(), 0);
    for (int n : overlay.crossed)
        crossed[size_t(n)] = 1;
    for (int n : overlay.changed) {
        if (crossed[size_t(n)]) continue;
        const MapNode& node = map.nodes()[size_t(n)];
        const double r = std::max(radiusOf(map, node) + 3, 8 / scale);
        p.drawEllipse(node.pos, r, r);
    }
}

void NetworkMapPainter::paintNode(QPainter& p, const NetworkMap& map, const MapNode& n, bool marked,
                                  bool crossed) const {
    const double r = radiusOf(map, n);
    QPen pen(kOutline, n.coordinator ? 2 : 1.4);
    QColor fill = kRouterFill;
    if (n.coordinator) {
        fill = kCoordinatorFill;
    } else if (!n.inDeviceTable) {
        fill = kMissingFill;
        pen.setColor(kMissingText);
    }
    if (!n.answered && !n.unanswered) pen.setStyle(Qt::DashLine); // heard, never asked
    if (n.unanswered || crossed) {
        fill = kUnansweredFill;
        pen = QPen(kUnanswered, 1.8);
    }
    if (marked) {
        p.setPen(QPen(kMarked, 4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(n.pos, r + 4, r + 4);
    }
    p.setPen(pen);
    p.setBrush(fill);
    p.drawEllipse(n.pos, r, r);
    if (n.unanswered || crossed) cross(p, n.pos, r);
}

void NetworkMapPainter::paintLabel(QPainter& p, const NetworkMap& map, const MapNode& n) const {
    const MapMetrics& m = map.metrics();
    const QColor colour = n.unanswered ? kUnanswered : n.inDeviceTable ? Qt::black : kMissingText;
    p.setPen(colour);
    p.setFont(n.coordinator ? bold_ : font_);
    const QFontMetricsF fm(p.font());
    const QString text =
        fm.elidedText(n.sn, Qt::ElideRight, n.coordinator ? 3 * m.labelLength : m.labelLength);
    const double r = radiusOf(map, n);
    if (n.coordinator && !n.apart) { // under the centre, level
        p.drawText(QRectF(n.pos.x() - 2 * m.labelLength, n.pos.y() + r + m.gap / 2,
                          4 * m.labelLength, m.labelHeight),
                   Qt::AlignHCenter | Qt::AlignTop, text);
        return;
    }
    if (n.apart) { // level, to the right
        p.drawText(QRectF(n.pos.x() + r + m.gap / 2, n.pos.y() - m.labelHeight / 2,
                          m.labelLength + m.gap, m.labelHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, text);
        return;
    }
    // Along the radius, outwards; on the left half turned over so it never reads upside down.
    const bool left = std::cos(n.angle) < 0;
    p.save();
    p.translate(n.pos);
    p.rotate((left ? n.angle + M_PI : n.angle) * 180 / M_PI);
    // Beside the radius rather than on it, so the link to a child never runs through the text;
    // every label moves the same way round, so neighbours keep their distance.
    const double start = r + m.gap / 2;
    const double side = (m.labelHeight / 2 + 2) * (left ? -1 : 1);
    const QRectF box = left ? QRectF(-start - m.labelLength, side - m.labelHeight / 2,
                                     m.labelLength, m.labelHeight)
                            : QRectF(start, side - m.labelHeight / 2, m.labelLength, m.labelHeight);
    p.drawText(box, (left ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, text);
    p.restore();
}

QSizeF NetworkMapPainter::legendSize(bool comparison) const {
    const QFontMetricsF fm(font_);
    const double line = fm.height() * 1.35;
    return QSizeF(fm.horizontalAdvance(QStringLiteral("кольца — переходы до координатора")) + 24,
                  line * (comparison ? 19.5 : 14.2));
}

void NetworkMapPainter::paintLegend(QPainter& p, bool comparison) const {
    const QFontMetricsF fm(font_);
    const double line = fm.height() * 1.35;
    const QSizeF size = legendSize(comparison);
    const double r = metrics_.nodeRadius;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(font_);
    p.setPen(QPen(QColor(0xB0, 0xB4, 0xBA), 1));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(QPointF(0, 0), size), 6, 6);
    double y = line * 0.9;
    const double x = 10;
    const auto text = [&](const QString& s, const QColor& colour = Qt::black) {
        p.setPen(colour);
        p.drawText(QPointF(x + 36, y + fm.ascent() / 2 - 1), s);
    };
    QFont title = font_;
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::black);
    p.drawText(QPointF(x, y + fm.ascent() / 2 - 1), QStringLiteral("Качество связи (LQI)"));
    p.setFont(font_);
    y += line;
    for (int band = 0; band < kLinkBandCount; ++band, y += line) {
        p.setPen(QPen(linkColour(LinkBand(band)), kParentWidth + 1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
        text(LinkBandText(LinkBand(band)));
    }
    y += line * 0.3;
    p.setPen(QPen(kOutline, kParentWidth, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
    text(QStringLiteral("родитель — потомок"));
    y += line;
    p.setPen(QPen(kOutline, kThinWidth));
    p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
    text(QStringLiteral("другие соседи"));
    y += line * 1.3;
    const auto sample = [&](const QColor& fill, const QPen& pen, const QString& caption,
                            bool crossed = false, double radius = 0) {
        const QPointF c(x + 15, y);
        p.setPen(pen);
        p.setBrush(fill);
        const double rr = radius > 0 ? radius : r;
        p.drawEllipse(c, rr, rr);
        if (crossed) cross(p, c, rr);
        text(caption);
        y += line;
    };
    sample(kCoordinatorFill, QPen(kOutline, 2), QStringLiteral("координатор"), false,
           std::min(metrics_.coordinatorRadius, line * 0.45));
    sample(kRouterFill, QPen(kOutline, 1.4), QStringLiteral("роутер"));
    sample(kMissingFill, QPen(kMissingText, 1.4), QStringLiteral("нет в таблице соответствия"));
    sample(Qt::white, QPen(kOutline, 1.4, Qt::DashLine), QStringLiteral("нет записи"));
    sample(kUnansweredFill, QPen(kUnanswered, 1.8), QStringLiteral("не ответил"), true);
    if (comparison) {
        y += line * 0.3;
        p.setPen(Qt::black);
        p.setFont(title);
        p.drawText(QPointF(x, y + fm.ascent() / 2 - 1), QStringLiteral("Сравнение"));
        p.setFont(font_);
        y += line;
        const auto stroke = [&](const QPen& pen, const QString& caption) {
            p.setPen(pen);
            p.drawLine(QPointF(x + 2, y), QPointF(x + 28, y));
            text(caption);
            y += line;
        };
        stroke(QPen(kLostLink, kOverlayWidth, Qt::DashLine, Qt::FlatCap),
               QStringLiteral("связь пропала"));
        stroke(QPen(kNewLink, kOverlayWidth, Qt::SolidLine, Qt::RoundCap),
               QStringLiteral("новая связь, новый родитель"));
        stroke(QPen(kLostLink, kOverlayWidth, Qt::DashDotLine, Qt::FlatCap),
               QStringLiteral("прежний родитель"));
        sample(Qt::white, QPen(kChanged, 2), QStringLiteral("узел изменился"));
    }
    p.setPen(kMissingText);
    p.drawText(QPointF(x, y + fm.ascent() / 2 - 1),
               QStringLiteral("кольца — переходы до координатора"));
    p.restore();
}

bool SaveNetworkMap(const MapInput& input, const QString& path, QString* error,
                    const std::vector<SurveyDifference>& differences) {
    const NetworkMapPainter painter(QGuiApplication::font());
    const NetworkMap map = NetworkMap::Build(input, painter.metrics());
    const bool comparison = !differences.empty();
    const MapOverlay overlay = OverlayFor(map, differences);
    // The legend stands left of the map, scaled with the drawing so it never outgrows it.
    const QRectF area = painter.bounds(map);
    const double legendScale = std::clamp(
        area.height() / (kLegendShare * painter.legendSize(comparison).height()), 0.5, 1.0);
    const QSizeF legend = painter.legendSize(comparison) * legendScale;
    const QRectF whole(area.left() - legend.width() - kMargin, area.top(),
                       area.width() + legend.width() + kMargin,
                       std::max(area.height(), legend.height() + 2 * kMargin));
    const auto draw = [&](QPainter& p) {
        p.fillRect(QRectF(QPointF(0, 0), whole.size()), Qt::white);
        p.save();
        p.translate(-whole.topLeft());
        painter.paint(p, map, -1, comparison ? &overlay : nullptr);
        p.restore();
        p.translate(kMargin / 2, kMargin / 2);
        p.scale(legendScale, legendScale);
        painter.paintLegend(p, comparison);
    };
    const bool svg =
        QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось записать карту в файл %1: %2")
                         .arg(path, file.errorString());
        return false;
    }
    bool drawn = true;
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setSize(whole.size().toSize());
        generator.setViewBox(QRectF(QPointF(0, 0), whole.size()));
        generator.setTitle(QStringLiteral("Карта радиосети"));
        QPainter p(&generator);
        draw(p);
    } else {
        // Twice the map's units keeps small maps sharp; large ones stay at their own size.
        const double scale = std::max(whole.width(), whole.height()) > kLargeMap ? 1 : kPngScale;
        QImage image((whole.size() * scale).toSize(), QImage::Format_RGB32);
        QPainter p(&image);
        p.scale(scale, scale);
        draw(p);
        p.end();
        drawn = image.save(&file, "PNG");
    }
    if (drawn && file.commit()) return true;
    if (error)
        *error =
            QStringLiteral("Не удалось записать карту в файл %1: %2").arg(path, file.errorString());
    return false;
}
