#pragma once

#include <QTableView>

class DeviceTable;

// The grid of the device table (`cxView`): the new-row line on top, the table's rows below,
// the text "нет таблицы соответствия" while the table is empty, and the navigator's post and
// cancel of the cell being edited.
class DeviceGridView : public QTableView {
    Q_OBJECT
public:
    explicit DeviceGridView(DeviceTable& table, QWidget* parent = nullptr);

    // The text shown over the empty grid, or an empty text.
    QString emptyText() const;
    // Row of the device table under the current cell, or -1 on the new-row line.
    int currentTableRow() const;
    // Row of the grid showing a row of the device table.
    static int gridRow(int tableRow) { return tableRow + 1; }

    void postEdit();
    void cancelEdit();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* openEditor() const;

    DeviceTable& table_;
};
