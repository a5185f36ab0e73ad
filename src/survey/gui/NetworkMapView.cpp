/*
 * Shows the laid out network map in a widget that can be zoomed, dragged and clicked. Everything
 * rests on one mapping, widget point = map point * scale_ + offset_: painting applies it, toMap()
 * inverts it, and fitting, zooming and dragging change only its two parts. New input replaces the
 * map together with its branches and the opened flags, which share the map's node indices. Which
 * branches are folded is worked out on demand from the scale and those flags, so drawing, hit
 * testing and tooltips agree. userMoved_ records that the user chose the position, which keeps
 * resizes and ordinary new input from fitting the map again.
 */
#include "survey/gui/NetworkMapView.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>

namespace {
constexpr double kMinScale = 0.01; // a folded map of thousands of nodes fits whole
constexpr double kMaxScale = 8;
// The wheel delta is the exponent: a usual notch of 120 gives 1.0015^120, about 1.2 times larger,
// and -120 undoes it.
constexpr double kWheelStep = 1.0015; // per eighth of a degree
constexpr double kFitMargin = 8;
constexpr double kLegendScale = 0.8; // the corner legend a little smaller than the map's text

const char* relationText(int relation) {
    // Only the low four bits select the relation; higher bits are ignored.
    switch (relation & 0x0F) {
    case kRelParent:
        return "родительский";
    case kRelChild:
        return "дочерний";
    case kRelSibling:
        return "дочерний того же узла";
    default:
        return "не определено";
    }
}
} // namespace

NetworkMapView::NetworkMapView(QWidget* parent) : QWidget(parent), painter_(font()) {
    setObjectName(QStringLiteral("NetMap"));
    painter_.setScreenPens(true);
    // Moves then arrive with no button held too, so mouseMoveEvent() has to check dragging_
    // itself.
    setMouseTracking(true);
    setMinimumSize(240, 200);
    setAutoFillBackground(false);
}

void NetworkMapView::setInput(const MapInput& input) {
    // The mark is carried over by serial number, because an index into the old map may mean
    // another node in the new one. It has to be read before setMap() replaces the nodes.
    const QString markedSN = marked_ >= 0 ? map_.nodes()[size_t(marked_)].sn : QString();
    // Read before the overlay is dropped, as the fit below depends on the earlier state.
    const bool wasComparing = comparing();
    overlay_.reset();
    input_ = input;
    setMap(NetworkMap::Build(input_, painter_.metrics()));
    marked_ = markedSN.isEmpty() ? -1 : map_.indexOf(markedSN);
    // Leaving a comparison always fits, since the position chosen there belonged to another
    // drawing. Otherwise a view the user has moved stays where it is while records come in.
    if (!userMoved_ || wasComparing) fitToView();
    update();
}

void NetworkMapView::showComparison(const MapInput& input,
                                    const std::vector<SurveyDifference>& differences) {
    input_ = input;
    setMap(NetworkMap::Build(input_, painter_.metrics()));
    // The overlay is built against map_, so the new map has to be in place first.
    overlay_ = OverlayFor(map_, differences);
    marked_ = -1;
    fitToView();
}

void NetworkMapView::setMap(NetworkMap map) {
    map_ = std::move(map);
    // Taken from map_, as the parameter has just been moved from.
    branches_ = BranchesOf(map_);
    // One flag per node, all cleared: flags of the old map would open unrelated branches. Clusters
    // opened earlier therefore start again under the folding rules.
    open_.assign(map_.nodes().size(), 0);
}

MapFolding NetworkMapView::folding() const {
    return FoldMap(map_, branches_, scale_, open_);
}

int NetworkMapView::nodeAt(QPointF widgetPoint) const {
    const MapFolding shown = folding();
    // The scale goes along because zoomed out nodes keep their pixel size, so the area they cover
    // in map units depends on the zoom.
    return NetworkMapPainter::nodeAt(map_, toMap(widgetPoint), &shown, scale_);
}

void NetworkMapView::fitToView() {
    userMoved_ = false;
    const QRectF area = painter_.bounds(map_);
    const QSizeF legend = painter_.legendSize(comparing()) * kLegendScale;
    // The legend covers the left edge; the map fits beside it when there is room, and stays in
    // the middle of the whole pane when it is narrow enough to clear the legend there.
    const double left = width() > 2 * legend.width() ? legend.width() + kFitMargin : 0;
    // With a scaled legend 160 wide and a pane 800 wide, left is 168 and the room runs from 176 to
    // 792, 616 wide.
    const QRectF room(left + kFitMargin, kFitMargin, width() - left - 2 * kFitMargin,
                      height() - 2 * kFitMargin);
    // An empty area would divide by zero below, and a pane smaller than its margins would give a
    // scale of zero or less.
    if (area.isEmpty() || room.width() <= 0 || room.height() <= 0) return;
    // The tighter direction decides, and the cap of 1.5 keeps a map of a few nodes from being
    // blown up; the wheel can go further.
    scale_ = std::clamp(std::min(room.width() / area.width(), room.height() / area.height()),
                        kMinScale, 1.5);
    const double halfWidth = area.width() * scale_ / 2;
    // A drawing wider than the room (held at the smallest scale) sits in its middle.
    const double x =
        2 * halfWidth > room.width()
            ? room.center().x()
            : std::clamp(width() / 2.0, room.left() + halfWidth, room.right() - halfWidth);
    // Solves the mapping for the offset that puts the centre of the area at the chosen point.
    offset_ = QPointF(x, room.center().y()) - area.center() * scale_;
    update();
}

QRectF NetworkMapView::drawnBounds() const {
    const QRectF area = painter_.bounds(map_);
    return QRectF(offset_ + area.topLeft() * scale_, area.size() * scale_);
}

void NetworkMapView::markNode(const QString& sn) {
    marked_ = map_.indexOf(sn);
    // Parent chains are loop-free once laid out; the bound is only a guard.
    for (int up = marked_ >= 0 ? map_.nodes()[size_t(marked_)].parent : -1,
             left = int(open_.size());
         up >= 0 && left > 0; up = map_.nodes()[size_t(up)].parent, --left)
        open_[size_t(up)] = 1;
    if (marked_ >= 0) {
        offset_ = QPointF(width(), height()) / 2 - map_.nodes()[size_t(marked_)].pos * scale_;
        // Counts as a move by the user, or the next input or resize would fit the whole map and
        // lose the node.
        userMoved_ = true;
    }
    update();
}

QPointF NetworkMapView::toMap(QPointF p) const {
    return (p - offset_) / scale_;
}

void NetworkMapView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (map_.isEmpty()) {
        p.setPen(QColor(0x80, 0x80, 0x80));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap,
                   QStringLiteral("Нет данных для карты: нажмите «Собрать информацию» "
                                  "или «Прочитать»"));
        return;
    }
    p.save();
    // Translate comes before scale so that the offset stays in widget pixels, as toMap() expects.
    p.translate(offset_);
    p.scale(scale_, scale_);
    const MapFolding shown = folding();
    painter_.paint(p, map_, marked_, overlay_ ? &*overlay_ : nullptr, &shown);
    // Back to widget coordinates, so the legend stays in its corner at one size whatever the zoom.
    p.restore();
    p.translate(kFitMargin, kFitMargin);
    p.scale(kLegendScale, kLegendScale);
    painter_.paintLegend(p, comparing());
}

void NetworkMapView::resizeEvent(QResizeEvent*) {
    if (!userMoved_) fitToView();
}

void NetworkMapView::wheelEvent(QWheelEvent* e) {
    const QPointF at = e->position();
    // The map point under the cursor is taken at the old scale; the new offset then puts that same
    // point back under the cursor, also when the scale was clamped.
    const QPointF anchor = toMap(at);
    scale_ = std::clamp(scale_ * std::pow(kWheelStep, e->angleDelta().y()), kMinScale, kMaxScale);
    offset_ = at - anchor * scale_;
    userMoved_ = true;
    update();
}

void NetworkMapView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragFrom_ = e->position();
    setCursor(Qt::ClosedHandCursor);
}

void NetworkMapView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    offset_ += e->position() - dragFrom_;
    // The start point moves along, so each event adds only its own step and not the whole drag
    // again.
    dragFrom_ = e->position();
    userMoved_ = true;
    update();
}

void NetworkMapView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    unsetCursor();
}

// Qt's default handler would call mousePressEvent(); this one doesn't, so the second press of a
// double click starts no drag. The first double click on a cluster only opens it, and a node that
// isn't folded is marked and reported through nodeActivated().
void NetworkMapView::mouseDoubleClickEvent(QMouseEvent* e) {
    const int node = nodeAt(e->position());
    if (node < 0) return;
    if (folding().folded[size_t(node)]) { // a cluster opens
        open_[size_t(node)] = 1;
        update();
        return;
    }
    marked_ = node;
    update();
    Q_EMIT nodeActivated(map_.nodes()[size_t(node)].sn);
}

bool NetworkMapView::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int node = nodeAt(help->pos());
        if (node >= 0) {
            QString text = tooltipFor(map_.nodes()[size_t(node)]);
            if (folding().folded[size_t(node)])
                text += QStringLiteral("<br><i>Ветвь свёрнута: узлов %1; двойной щелчок "
                                       "раскрывает</i>")
                            .arg(branches_[size_t(node)].nodes);
            QToolTip::showText(help->globalPos(), text, this);
        } else
            QToolTip::hideText();
        // Handled even off the nodes, where any tooltip still showing has been hidden.
        return true;
    }
    return QWidget::event(e);
}

QString NetworkMapView::tooltipFor(const MapNode& n) const {
    QString html = QStringLiteral("<b>SN %1</b>").arg(n.sn.toHtmlEscaped());
    if (n.coordinator) html += QStringLiteral(" — координатор");
    html += QStringLiteral("<br>Имя: %1")
                .arg(n.alias.isEmpty() ? QStringLiteral("—") : n.alias.toHtmlEscaped());
    html += QStringLiteral("<br>Адрес счетчика: %1")
                .arg(n.address.isEmpty() ? QStringLiteral("—") : n.address);
    if (!n.inDeviceTable) html += QStringLiteral("<br><i>нет в таблице соответствия</i>");
    if (n.hop > 0) html += QStringLiteral("<br>Переходов до координатора: %1").arg(n.hop);
    if (n.unanswered) html += QStringLiteral("<br><font color=#C62828>не ответил</font>");
    // Without a readable record the tooltip ends here. The "only heard" line is left out for a
    // node already shown as not answering, and a parsed record adds its neighbour table.
    const auto parsed = ParseNetInfoRecord(n.record);
    if (!parsed) {
        if (!n.unanswered) html += QStringLiteral("<br>Записи нет: узел только услышан");
        return html;
    }
    html += QStringLiteral("<br>Запись: потомков %1, соседей %2")
                .arg(parsed->nad)
                .arg(parsed->neighbours.size());
    html += QStringLiteral("<table cellspacing=0 cellpadding=1><tr><th align=left>Сосед</th>"
                           "<th>ID</th><th>LQI</th><th align=left>Отношение</th></tr>");
    for (const NetInfoEntry& e : parsed->neighbours)
        html += QStringLiteral("<tr><td>%1</td><td align=right>%2</td><td align=right>%3</td>"
                               "<td>%4</td></tr>")
                    .arg(e.key.toHtmlEscaped())
                    .arg(e.id)
                    .arg(e.linkQuality)
                    .arg(QString::fromUtf8(relationText(e.relation)));
    return html + QStringLiteral("</table>");
}
