#pragma once

#include "survey/NetworkMap.h"
#include "survey/gui/NetworkMapPainter.h"

#include <QWidget>
#include <optional>

// The network map on screen: wheel zooms about the pointer, dragging pans, a node's tooltip
// tells its record, a double click asks for its device-table row. Zoomed out, branches too
// small to read fold into clusters with their counts; a double click opens one. The legend
// stays in the top left corner whatever the zoom.
class NetworkMapView : public QWidget {
    Q_OBJECT
public:
    explicit NetworkMapView(QWidget* parent = nullptr);

    // A new map: the view fits it unless the user has zoomed or panned since the last fit.
    // It ends a comparison.
    void setInput(const MapInput& input);
    // A comparison: the map of `input` with the differences drawn over it.
    void showComparison(const MapInput& input, const std::vector<SurveyDifference>& differences);
    bool comparing() const { return overlay_.has_value(); }
    // The node marked by a double click or markNode(), or -1.
    int marked() const { return marked_; }
    const NetworkMap& map() const { return map_; }
    const MapInput& input() const { return input_; }
    // The whole map in the window again.
    void fitToView();
    // Where the map's drawing lies in the window now.
    QRectF drawnBounds() const;
    // Centres the node (by full serial number) and marks it, opening the branches above it.
    void markNode(const QString& sn);
    // What is drawn at the present zoom.
    MapFolding folding() const;

Q_SIGNALS:
    // The node's full serial number (or key, when only that is known).
    void nodeActivated(const QString& sn);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QPointF toMap(QPointF widgetPoint) const;
    QString tooltipFor(const MapNode& node) const;
    void setMap(NetworkMap map);
    int nodeAt(QPointF widgetPoint) const;

    NetworkMapPainter painter_;
    MapInput input_;
    NetworkMap map_;
    std::vector<MapBranch> branches_;
    std::vector<char> open_; // by node: opened by hand, never folded
    double scale_ = 1;
    QPointF offset_; // widget position of the map's origin
    bool userMoved_ = false;
    bool dragging_ = false;
    QPointF dragFrom_;
    int marked_ = -1;
    std::optional<MapOverlay> overlay_;
};
