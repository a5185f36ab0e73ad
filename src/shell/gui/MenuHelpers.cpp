#include "shell/gui/MenuHelpers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>

void ShowSecondaryWindow(const QString& objectName) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == objectName) {
            window->show();
            window->raise();
            window->activateWindow();
        }
}

void InstallCellPopup(QAbstractItemView* view, QMenu* menu, std::function<bool()> prepare) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, menu,
                     [view, menu, prepare = std::move(prepare)](const QPoint& pos) {
                         const QModelIndex cell = view->indexAt(pos);
                         if (!cell.isValid()) return; // only a cell opens the menu
                         view->setCurrentIndex(cell);
                         if (prepare()) menu->popup(view->viewport()->mapToGlobal(pos));
                     });
}
