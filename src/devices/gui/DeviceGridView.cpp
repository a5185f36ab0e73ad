/*
 * Shows the new-row line and the device table as one grid by concatenating their models, so table
 * row n appears at grid row n + 1. Delegates do the painting and editing, while postEdit and
 * cancelEdit let outside buttons finish the open editor. An empty table gets a hint painted over
 * the free area.
 */
#include "devices/gui/DeviceGridView.h"

#include "base/Settings.h"
#include "devices/DeviceTable.h"
#include "devices/DeviceTexts.h"
#include "devices/gui/DeviceItemDelegate.h"
#include "devices/gui/IndicatorDelegate.h"
#include "devices/gui/NewRowModel.h"

#include <QConcatenateTablesProxyModel>
#include <QHeaderView>
#include <QPainter>

DeviceGridView::DeviceGridView(DeviceTable& table, QWidget* parent)
    : QTableView(parent), table_(table) {
    setObjectName(QStringLiteral("cxView"));
    auto* rows = new QConcatenateTablesProxyModel(this);
    // Sources appear in the order they are added; the new-row line must come first, since gridRow
    // and currentTableRow count on exactly one row above the table.
    rows->addSourceModel(new NewRowModel(table, this));
    rows->addSourceModel(&table);
    setModel(rows);
    setItemDelegate(new DeviceItemDelegate(this));
    setItemDelegateForColumn(tcIndicator, new IndicatorDelegate(this));
    setColumnHidden(tcIndicator, true);
    setColumnHidden(tcColor, true);
    for (int c = 0; c <= tcIndicator; ++c)
        setColumnWidth(c, kTableColumnWidths[size_t(c)]);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsMovable(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setSortingEnabled(false);
    setTextElideMode(Qt::ElideRight);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::AllEditTriggers);
}

QString DeviceGridView::emptyText() const {
    return table_.rowCount() == 0 ? device_texts::kNoTable : QString();
}

int DeviceGridView::currentTableRow() const {
    const QModelIndex current = currentIndex();
    // Grid row 3 is table row 2; the new-row line at grid row 0 gives -1, and so does having no
    // current cell.
    return current.isValid() ? current.row() - 1 : -1;
}

QWidget* DeviceGridView::openEditor() const {
    return state() == EditingState ? indexWidget(currentIndex()) : nullptr;
}

void DeviceGridView::postEdit() {
    if (QWidget* editor = openEditor()) {
        // The commit must precede the close, because closing alone discards the typed text. NoHint
        // keeps the view from opening a neighbouring cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void DeviceGridView::cancelEdit() {
    if (QWidget* editor = openEditor())
        closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

void DeviceGridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    const QString text = emptyText();
    if (text.isEmpty()) return;
    QPainter painter(viewport());
    QRect area = viewport()->rect();
    // The hint starts below row 0, leaving the new-row line readable.
    area.setTop(rowViewportPosition(0) + rowHeight(0));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(area.adjusted(0, 16, 0, 0), Qt::AlignHCenter | Qt::AlignTop, text);
}
