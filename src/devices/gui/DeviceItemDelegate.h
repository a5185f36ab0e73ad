#pragma once

#include "devices/gui/RowStyleDelegate.h"

// Editors of the device table's cells: the serial number up to 9 characters, the mask of the
// MAC and alias texts, a whole number for the address and the drop-down list of meter types.
// Rows are painted in their styles.
class DeviceItemDelegate : public RowStyleDelegate {
    Q_OBJECT
public:
    using RowStyleDelegate::RowStyleDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
};
