/*
 * Applies the stored widths before connecting, then writes later ones straight into the caller's
 * array; the connection holds it by reference, so the array must outlive the grid.
 */
#include "devices/gui/ColumnWidths.h"

#include <QHeaderView>
#include <QTableView>

void KeepColumnWidths(QTableView& grid, std::array<int, 6>& widths) {
    for (int c = 0; c < int(widths.size()); ++c)
        grid.setColumnWidth(c, widths[size_t(c)]);
    QObject::connect(grid.horizontalHeader(), &QHeaderView::sectionResized, &grid,
                     [&widths](int column, int, int width) {
                         // A hidden column reports 0: its kept width stays.
                         if (column >= 0 && column < int(widths.size()) && width > 0)
                             widths[size_t(column)] = width;
                     });
}
