/*
 * Chooses an editor by column and moves values between it and the model. Text columns get a line
 * edit, mostly with a mask, and the type column gets a combo box; the two data methods tell them
 * apart by casting the editor. A value that does not fit is dropped at setModelData, leaving the
 * model unchanged.
 */
#include "devices/gui/DeviceItemDelegate.h"

#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {
QLineEdit* lineEditor(QWidget* parent, const QString& pattern) {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    // The validator is a child of the editor and is deleted with it.
    if (!pattern.isEmpty())
        editor->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), editor));
    return editor;
}
} // namespace

QWidget* DeviceItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const {
    switch (index.column()) {
    case tcSN: {
        QLineEdit* editor = lineEditor(parent, {});
        editor->setMaxLength(device_texts::kSNMaxLength);
        return editor;
    }
    case tcMAC:
    case tcDevAlias:
        return lineEditor(parent, device_texts::kMaskPattern);
    case tcAdr:
        // An optional minus and up to 19 digits, the length of the largest signed 64-bit number;
        // an empty text also matches.
        return lineEditor(parent, QStringLiteral("-?\\d{0,19}"));
    case tcType: {
        auto* editor = new QComboBox(parent);
        editor->addItems(device_texts::kTypes);
        return editor;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void DeviceItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (!combo) {
        QStyledItemDelegate::setEditorData(editor, index);
        return;
    }
    // A loaded sheet may hold any type text: keep it choosable.
    const QString type = index.data(Qt::EditRole).toString();
    int item = combo->findText(type);
    // The extra type joins this editor's list only. An empty type missing from the list leaves
    // item at -1, so no entry is selected and setModelData writes nothing unless the user picks
    // one.
    if (item < 0 && !type.isEmpty()) {
        combo->addItem(type);
        item = combo->count() - 1;
    }
    combo->setCurrentIndex(item);
}

void DeviceItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                      const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() >= 0) model->setData(index, combo->currentText());
        return;
    }
    // However the edit is accepted (Enter, leaving the cell, the navigator's post button), a
    // text that does not fit its mask is not stored.
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && !line->hasAcceptableInput()) return;
    QStyledItemDelegate::setModelData(editor, model, index);
}
