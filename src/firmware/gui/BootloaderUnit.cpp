#include "firmware/gui/BootloaderUnit.h"

TFormBootloader::TFormBootloader(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormBootloader"));
    setWindowTitle(QStringLiteral("Обновление ПО"));
}
