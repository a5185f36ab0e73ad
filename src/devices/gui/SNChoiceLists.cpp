/*
 * Creates four hidden, named combo boxes owned by the parent, fills them at once and refills them
 * on each change signal.
 */
#include "devices/gui/SNChoiceLists.h"

#include "devices/DeviceTable.h"

#include <QComboBox>

void AddSNChoiceLists(QWidget* parent, DeviceTable& table) {
    for (const char* name : {"cSN", "cSN2", "cNetSN", "eRestartSN"}) {
        auto* list = new QComboBox(parent);
        list->setObjectName(QLatin1String(name));
        list->hide();
        const auto refill = [list, &table] {
            list->clear();
            list->addItems(table.SNChoices());
        };
        refill();
        // With the list as context, destroying it also ends the connection.
        QObject::connect(&table, &DeviceTable::snChoicesChanged, list, refill);
    }
}
