/*
 * Lets the base delegate fill the option, then overrides background, text colour and underline
 * independently, each only where the model asks for it.
 */
#include "devices/gui/RowStyleDelegate.h"

#include "devices/RowStyles.h"

void RowStyleDelegate::initStyleOption(QStyleOptionViewItem* option,
                                       const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // Validity is tested, not the number, so 0 still counts as a colour.
    if (const QVariant background = index.data(RowBackgroundRole); background.isValid())
        option->backgroundBrush = QColor::fromRgb(QRgb(background.toUInt()));
    if (const QVariant text = index.data(RowTextRole); text.isValid())
        option->palette.setColor(QPalette::Text, QColor::fromRgb(QRgb(text.toUInt())));
    if (index.data(RowUnderlineRole).toBool()) option->font.setUnderline(true);
}
