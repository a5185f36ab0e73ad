#pragma once

#include <array>

class QTableView;

// Gives the grid's columns 0 to 5 the kept widths and keeps every later width the user or
// the layout sets there (hidden columns keep theirs), so the settings save them.
void KeepColumnWidths(QTableView& grid, std::array<int, 6>& widths);
