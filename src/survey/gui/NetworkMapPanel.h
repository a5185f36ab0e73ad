#pragma once

#include <QWidget>

class NetworkMapView;
class QTimer;
class Survey;

// The map beside the neighbour grid: rebuilt from the survey's records as they come, with
// "Сохранить карту" (PNG or SVG) and a button that fits the whole map into the window.
class NetworkMapPanel : public QWidget {
    Q_OBJECT
public:
    explicit NetworkMapPanel(Survey& survey, QWidget* parent = nullptr);

    NetworkMapView* view() const { return view_; }
    // Builds the map again from the records and both tables.
    void refresh();

Q_SIGNALS:
    void nodeActivated(const QString& sn);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void saveMap();

    Survey& survey_;
    NetworkMapView* view_ = nullptr;
    QTimer* pending_ = nullptr;
};
