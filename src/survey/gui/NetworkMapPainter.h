#pragma once

#include "survey/NetworkMap.h"
#include "survey/SurveyComparison.h"

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QTransform>

class QPainter;

// Draws a network map: links coloured by link quality (parent links solid and thick, other
// neighbour links thin), nodes styled as the tables style them, radial labels, the apart
// column, and a legend. One drawing serves the window, PNG and SVG.
class NetworkMapPainter {
public:
    explicit NetworkMapPainter(const QFont& font);

    // Links as wide on screen at every zoom, so the tree stays visible when zoomed out.
    void setScreenPens(bool on) { screenPens_ = on; }
    // Zoomed out, a folded drawing labels only the coordinator and the marked node, unless this
    // is on (pictures, read zoomed in).
    void setLabelsZoomedOut(bool on) { labelsZoomedOut_ = on; }
    // Sizes the layout must keep apart with this font.
    MapMetrics metrics() const { return metrics_; }
    static QColor linkColour(LinkBand band);

    // The map's extent in map units, labels and the apart column included.
    QRectF bounds(const NetworkMap& map) const;
    // The map in map units; `marked` (a node index, or -1) is drawn highlighted; a comparison's
    // overlay is drawn over the links: lost links dashed red, new ones blue, a changed parent
    // both ways, nodes that stopped answering or are gone crossed out. With `folding`, only its
    // shown nodes are drawn, a folded one as a cluster with its branch's count; zoomed out,
    // nodes and text keep their size in pixels while the positions follow the zoom.
    void paint(QPainter& painter, const NetworkMap& map, int marked = -1,
               const MapOverlay* overlay = nullptr, const MapFolding* folding = nullptr) const;
    // The legend with its top left corner at the painter's origin; returns its size. With
    // `comparison` it also explains the overlay.
    QSizeF legendSize(bool comparison = false) const;
    void paintLegend(QPainter& painter, bool comparison = false) const;
    // The node under a point in map units, or -1; with `folding` at `zoom`, of the shown ones
    // as drawn.
    static int nodeAt(const NetworkMap& map, QPointF at, const MapFolding* folding = nullptr,
                      double zoom = 1);

private:
    struct Drawn; // where and how large each node is drawn
    void paintNode(QPainter& painter, const Drawn& drawn, const MapNode& node, int index,
                   bool marked, bool crossed) const;
    void paintOverlay(QPainter& painter, const Drawn& drawn, const NetworkMap& map,
                      const MapOverlay& overlay) const;
    // A node's label: its text in a box, turned along the radius by `turn`.
    struct Label {
        QFont font;
        QString text;
        QRectF box;
        int align = 0;
        QTransform turn;
        QRectF textRect() const; // the part of the box the text covers
    };
    Label labelOf(const Drawn& drawn, const MapNode& node, int index) const;
    void paintLabel(QPainter& painter, const MapNode& node, const Label& label) const;

    QFont font_;
    QFont bold_;
    MapMetrics metrics_;
    bool screenPens_ = false;
    bool labelsZoomedOut_ = false;
};

// Lays the map out for the default font and writes it with its legend to .png or .svg (by
// the file's suffix), with a comparison's differences drawn over it when there are any. False
// with a reason in the user's language.
bool SaveNetworkMap(const MapInput& input, const QString& path, QString* error,
                    const std::vector<SurveyDifference>& differences = {});
