#pragma once

#include <functional>

class QAbstractItemView;
class QMenu;
class QString;
class QWidget;

// Shows, raises and activates the window centred on the window that owns it.
void ShowCentred(QWidget* window);

// Shows the secondary window with this objectName ("Form1", "FormBootloader", "ColorForm")
// as ShowCentred does; nothing happens when there is none.
void ShowSecondaryWindow(const QString& objectName);

// A right click on a cell of the view focuses the cell and opens the menu there, when
// prepare() (run with the cell focused) allows it.
void InstallCellPopup(QAbstractItemView* view, QMenu* menu, std::function<bool()> prepare);
