/*
 * Places windows and context menus for the rest of the interface. A window is laid out, moved over
 * the centre of its owner if it has one, then brought to the front.
 */
#include "shell/gui/MenuHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLayout>
#include <QMenu>

void ShowCentred(QWidget* window) {
    // A window never shown yet takes its size from its layout first.
    if (QLayout* layout = window->layout()) layout->activate();
    if (QWidget* owner = window->parentWidget())
        window->move(owner->geometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
}

void ShowSecondaryWindow(const QString& objectName) {
    // Goes on after a match, so several windows sharing the name are all shown.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == objectName) ShowCentred(window);
}

void InstallCellPopup(QAbstractItemView* view, QMenu* menu, std::function<bool()> prepare) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu, prepare = std::move(prepare)](const QPoint& pos) {
                         const QModelIndex cell = view->indexAt(pos);
                         if (!cell.isValid()) return; // only a cell opens the menu
                         view->setCurrentIndex(cell);
                         // prepare() runs after the cell has become current, so it can read the
                         // current index; when it returns false the cell stays current without a
                         // menu.
                         if (prepare()) menu->popup(view->viewport()->mapToGlobal(pos));
                     });
}
