#pragma once

#include <QTimer>
#include <QWidget>

class QSortFilterProxyModel;
class Station;
class StatsModel;
class GridView;

// The page "Статистика": one row per modem with its figures and state.
class StatsPage : public QWidget {
    Q_OBJECT
public:
    // The figures are looked at this often at most, however busy the bridge.
    static constexpr int kRefreshMs = 250;

    explicit StatsPage(Station& station, QWidget* parent = nullptr);

    StatsModel* model() const { return model_; }

Q_SIGNALS:
    // A row was double-clicked: the modem's device-table row is wanted.
    void deviceRowRequested(const QString& sn);

private:
    QWidget* buildButtons();
    void save();

    Station& station_;
    StatsModel* model_;
    QSortFilterProxyModel* proxy_;
    GridView* grid_;
    QTimer refresh_;
};
