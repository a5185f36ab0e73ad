#pragma once

#include <QWidget>

class DeviceGridView;
class Station;

// The page "Таблица соответствия": the toolbar (load, save, palette, clear markers), the grid
// and its navigator (insert, post, cancel, delete).
class DeviceTablePage : public QWidget {
    Q_OBJECT
public:
    explicit DeviceTablePage(Station& station, QWidget* parent = nullptr);

    DeviceGridView* grid() const { return grid_; }

private:
    void insertRow();
    void deleteRow();

    Station& station_;
    DeviceGridView* grid_ = nullptr;
};
