#pragma once

#include <QTimer>
#include <QWidget>

class GridView;
class QChartView;
class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class ReadingsModel;
class Station;

// The page "Показания": every meter's latest values, their age and state, searchable by serial
// number and address; the chosen register drawn over the last day or week.
class ReadingsPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000;

    explicit ReadingsPage(Station& station, QWidget* parent = nullptr);
    ReadingsModel* model() const { return model_; }
    // Draws the register's curve (the row's meter and register) over the chosen span.
    void showCurve(const QString& sn, const QString& name);

private:
    void redraw();

    Station& station_;
    ReadingsModel* model_;
    QSortFilterProxyModel* proxy_;
    GridView* grid_;
    QChartView* chart_;
    QComboBox* span_;
    QLabel* title_;
    QString sn_;
    QString name_;
    QTimer refresh_;
};
