#pragma once

#include <functional>

class QAbstractItemView;
class QMenu;
class QString;

// Shows and raises the secondary window with this objectName ("Form1", "FormBootloader",
// "ColorForm"); nothing happens when there is none.
void ShowSecondaryWindow(const QString& objectName);

// A right click on a cell of the view focuses the cell and opens the menu there, when
// prepare() (run with the cell focused) allows it.
void InstallCellPopup(QAbstractItemView* view, QMenu* menu, std::function<bool()> prepare);
