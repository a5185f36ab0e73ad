/*
 * Sets up a table view where the user picks one whole row and cannot edit cells, and paints a
 * placeholder over the viewport, after the normal table painting, while there is nothing to list.
 */
#include "inbound/gui/GridView.h"

#include "devices/gui/RowStyleDelegate.h"

#include <QHeaderView>
#include <QPainter>

GridView::GridView(const char* name, QWidget* parent) : QTableView(parent) {
    setObjectName(QLatin1String(name));
    setItemDelegate(new RowStyleDelegate(this));
    setEditTriggers(NoEditTriggers);
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
}

void GridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // A view with no model counts as empty too. The row count is read on each paint, so the text
    // goes at the first repaint after rows arrive.
    if (model() && model()->rowCount() > 0) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(0, 12, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     emptyText());
}
