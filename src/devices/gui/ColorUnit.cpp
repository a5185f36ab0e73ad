#include "devices/gui/ColorUnit.h"

TColorForm::TColorForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("ColorForm"));
    setWindowTitle(QStringLiteral("Цветовая палитра"));
}
