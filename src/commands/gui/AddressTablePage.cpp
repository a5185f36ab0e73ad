/*
 * Shows the coordinator's address table with its buttons and popup menu, passing the work on to
 * the address-table and network operations. The buttons act on the whole table, while most popup
 * entries act on one record. Opening the popup stores the focused row in record_ and lets
 * OpenAddressPopup decide whether the menu appears. When an entry is triggered, popupRecord checks
 * the stored row again before the operation runs.
 */
#include "commands/gui/AddressTablePage.h"

#include "commands/AddressTableOperations.h"
#include "commands/NetworkOperations.h"
#include "inbound/gui/GridView.h"
#include "shell/Station.h"
#include "shell/gui/MenuHelpers.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QPushButton* button(const char* name, const QString& text, QStyle::StandardPixmap icon) {
    // Created without a parent; the button passes to the panel when buildButtons adds it to the
    // layout.
    auto* b = new QPushButton(text);
    b->setObjectName(QLatin1String(name));
    b->setIcon(b->style()->standardIcon(icon));
    return b;
}
} // namespace

AddressTablePage::AddressTablePage(Station& station, QWidget* parent)
    : QWidget(parent), station_(station) {
    setObjectName(QStringLiteral("tsAddressTable"));
    grid_ = new GridView("InfoTable");
    grid_->setModel(&station_.models().infoTable);
    QHeaderView* header = grid_->horizontalHeader();
    header->resizeSection(InfoTable::colNum, 105);
    header->resizeSection(InfoTable::colSN, 165);
    header->resizeSection(InfoTable::colMAC, 195);
    header->resizeSection(InfoTable::colDevAlias, 195);
    header->resizeSection(InfoTable::coldID, 160);
    header->resizeSection(InfoTable::colpID, 235);
    // Has to come after grid_ is created, since the menu takes the grid as its parent and is
    // installed on it.
    buildPopup();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildButtons());
    layout->addWidget(grid_, 1);
}

QWidget* AddressTablePage::buildButtons() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("pInfoTableButtons"));
    auto* read = button("bInfoTableRec", QStringLiteral("Прочитать"), QStyle::SP_BrowserReload);
    auto* remove = button("bInfoTableDel", QStringLiteral("Удалить"), QStyle::SP_TrashIcon);
    auto* save =
        button("bInfoTableSave", QStringLiteral("Сохранить в файл"), QStyle::SP_DialogSaveButton);
    connect(read, &QPushButton::clicked, this, [this] { ReadAddressTable(station_); });
    connect(remove, &QPushButton::clicked, this, [this] { DeleteAddressTable(station_); });
    connect(save, &QPushButton::clicked, this, [this] { SaveAddressTable(station_); });
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(read);
    layout->addWidget(remove);
    layout->addWidget(save);
    layout->addStretch(1);
    return panel;
}

void AddressTablePage::buildPopup() {
    popup_ = new QMenu(grid_);
    popup_->setObjectName(QStringLiteral("InfoTablePopup"));
    // Adds an entry to the menu and returns its action, so that the calls below can connect it in
    // the same expression.
    const auto entry = [this](const char* name, const QString& text, QStyle::StandardPixmap icon) {
        QAction* action = popup_->addAction(style()->standardIcon(icon), text);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    // Each entry works on the record the menu was opened on.
    const auto onRecord = [this](QAction* action, auto operation) {
        // The operation is copied into the connected lambda because it is called long after
        // buildPopup has returned. The record is looked up when the entry is triggered, so an
        // entry does nothing if its row has gone meanwhile.
        connect(action, &QAction::triggered, this, [this, operation] {
            if (const int record = popupRecord(); record >= 0) operation(record);
        });
    };
    // Connected directly and not through onRecord, since it merely shows a window and takes no
    // record number. The record's serial number is already in SelectedSN by then.
    connect(
        entry("miInfoConfig", QStringLiteral("Конфигурация"), QStyle::SP_FileDialogDetailedView),
        &QAction::triggered, this, [] { ShowSecondaryWindow(QStringLiteral("Form1")); });
    popup_->addSeparator();
    // The target is built at the moment of the click, from the values the record holds then. Its
    // row is -1, so none of these three operations marks a device-table row.
    onRecord(entry("miInfoNetState", QStringLiteral("Сетевое окружение"), QStyle::SP_DriveNetIcon),
             [this](int r) { RequestNeighbourhood(station_, AddressRecordTarget(station_, r)); });
    onRecord(
        entry("miInfoNetLeave", QStringLiteral("Исключить из сети"), QStyle::SP_DialogCancelButton),
        [this](int r) { ExcludeRouter(station_, AddressRecordTarget(station_, r)); });
    onRecord(entry("miInfoSearch", QStringLiteral("Поиск роутера в сети"),
                   QStyle::SP_FileDialogContentsView),
             [this](int r) { SearchRouter(station_, AddressRecordTarget(station_, r)); });
    popup_->addSeparator();
    onRecord(entry("miAddToTable", QStringLiteral("Добавить в таблицу соответствия"),
                   QStyle::SP_FileDialogNewFolder),
             [this](int r) {
                 // The record is copied first and the grid repainted afterwards, so that the new
                 // style is worked out from the updated device table.
                 CopyToDeviceTable(station_, r);
                 // Routers missing from the device table show in their own style.
                 grid_->viewport()->update();
             });
    // The callback runs before the menu opens, and its false result keeps the menu shut.
    InstallCellPopup(grid_, popup_, [this] { return preparePopup(); });
}

bool AddressTablePage::preparePopup() {
    const QModelIndex current = grid_->currentIndex();
    // With no focused cell the record is -1, which OpenAddressPopup refuses. The member is
    // overwritten even when the menu then stays closed.
    record_ = current.isValid() ? current.row() : -1;
    return OpenAddressPopup(station_, record_);
}

int AddressTablePage::popupRecord() const {
    // The upper bound is enough: -1 passes the test and is returned as it is. With row 5 stored
    // and three rows left, the result is -1 and the entry is skipped.
    return record_ < station_.models().infoTable.rowCount() ? record_ : -1;
}
