/*
 * Assembles the page of the device table: toolbar, grid and navigator, wired to the station's
 * table, settings and prompts. File buttons run free functions on the station, the post and cancel
 * buttons go straight to the grid, and inserting and deleting translate the current grid cell to a
 * table row first. The page keeps a reference to the station, whose table and settings also serve
 * the grid, so the station must outlive the page.
 */
#include "devices/gui/DeviceTablePage.h"

#include "devices/gui/ColumnWidths.h"
#include "devices/gui/DeviceGridView.h"
#include "devices/gui/DeviceTablePopup.h"
#include "shell/Station.h"
#include "shell/TableFileActions.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
// The action belongs to the toolbar. Its object name identifies it in code, while the hint serves
// as both text and tooltip.
QAction* addButton(QToolBar* bar, const char* name, const QString& hint,
                   QStyle::StandardPixmap icon) {
    QAction* action = bar->addAction(bar->style()->standardIcon(icon), hint);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint);
    return action;
}

QToolBar* newBar(const char* name) {
    auto* bar = new QToolBar;
    bar->setObjectName(QLatin1String(name));
    bar->setIconSize(QSize(16, 16));
    return bar;
}
} // namespace

DeviceTablePage::DeviceTablePage(Station& station, QWidget* parent)
    : QWidget(parent), station_(station) {
    setObjectName(QStringLiteral("DeviceTablePage"));
    DeviceTable& table = station.table();

    // The remembered path, kept as a hidden label of the page.
    auto* stablepath = new QLabel(station.settings().stablepath, this);
    stablepath->setObjectName(QStringLiteral("stablepath"));
    stablepath->hide();
    // Wraps a file operation so that the hidden label is refreshed from the settings after it
    // returns, whether or not the path changed. The inner lambda copies the function pointer and
    // the label pointer because it runs long after this constructor.
    const auto fileAction = [this, stablepath](void (*action)(Station&)) {
        return [this, stablepath, action] {
            action(station_);
            stablepath->setText(station_.settings().stablepath);
        };
    };

    QToolBar* tools = newBar("tbTable");
    connect(addButton(tools, "ALoadTable",
                      QStringLiteral("Загрузить таблицу из файла (.xls, .xlsx, .csv)"),
                      QStyle::SP_DialogOpenButton),
            &QAction::triggered, this, fileAction(&LoadTableFromFile));
    connect(addButton(tools, "ASaveTable",
                      QStringLiteral("Сохранить таблицу в файл (.xls, .xlsx, .csv)"),
                      QStyle::SP_DialogSaveButton),
            &QAction::triggered, this, fileAction(&SaveTableToFile));
    connect(addButton(tools, "AColorPalette", QStringLiteral("Цветовая палитра"),
                      QStyle::SP_DesktopIcon),
            &QAction::triggered, this, [] {
                // The page holds no pointer to the palette and finds it among the top-level
                // windows by object name. Without such a window the button does nothing; if it is
                // already open, raise brings it to the front.
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->objectName() == QLatin1String("ColorForm")) {
                        window->show();
                        window->raise();
                    }
            });
    connect(addButton(tools, "AClearIndicators", QStringLiteral("Очистить индикацию"),
                      QStyle::SP_DialogResetButton),
            &QAction::triggered, &table, &DeviceTable::ClearIndicators);

    grid_ = new DeviceGridView(table);
    // The grid's constructor has already set default widths, so this call must follow it for the
    // saved widths of columns 0 to 5 to win. Later resizes go directly into the station's
    // settings.
    KeepColumnWidths(*grid_, station.settings().tableColumnWidths);
    // The grid is the popup's parent and deletes it, so no pointer is kept here.
    new DeviceTablePopup(station_, grid_);
    connect(&table, &DeviceTable::editRefused, this,
            [this](const QString& reason) { station_.prompts().showMessage(reason); });

    QToolBar* navigator = newBar("cxNavigator");
    connect(addButton(navigator, "navInsert", QStringLiteral("Вставить запись"),
                      QStyle::SP_FileDialogNewFolder),
            &QAction::triggered, this, &DeviceTablePage::insertRow);
    connect(
        addButton(navigator, "navDelete", QStringLiteral("Удалить запись"), QStyle::SP_TrashIcon),
        &QAction::triggered, this, &DeviceTablePage::deleteRow);
    connect(addButton(navigator, "navPost", QStringLiteral("Сохранить изменения"),
                      QStyle::SP_DialogApplyButton),
            &QAction::triggered, grid_, &DeviceGridView::postEdit);
    connect(addButton(navigator, "navCancel", QStringLiteral("Отменить изменения"),
                      QStyle::SP_DialogCancelButton),
            &QAction::triggered, grid_, &DeviceGridView::cancelEdit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    // The stretch factor gives the grid all spare height, while both bars keep their own.
    layout->addWidget(grid_, 1);
    layout->addWidget(navigator);
}

void DeviceTablePage::insertRow() {
    DeviceTable& table = station_.table();
    const int current = grid_->currentTableRow();
    // Inserts before the current row, or at the end from the new-row line: in a table of 5 rows,
    // current row 2 gives 2 and -1 gives 5.
    const int row = current >= 0 ? current : table.rowCount();
    table.insertRows(row, 1);
    // The grid's model has the new-row line on top, so the table row is converted before the new
    // row's serial number cell is opened for editing.
    const QModelIndex cell = grid_->model()->index(DeviceGridView::gridRow(row), tcSN);
    grid_->setCurrentIndex(cell);
    grid_->edit(cell);
}

void DeviceTablePage::deleteRow() {
    const int row = grid_->currentTableRow();
    // On the new-row line, or with no current cell, the row is -1 and nothing is removed.
    if (row >= 0) station_.table().removeRows(row, 1);
}
