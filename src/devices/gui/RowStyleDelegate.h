#pragma once

#include <QStyledItemDelegate>

// Paints a row in the style its model gives through the row-style roles: background, text
// colour, underline. Rows without a style keep the grid's look.
class RowStyleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
