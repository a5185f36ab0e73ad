/*
 * Draws a combo box whose list items carry tick boxes and whose closed face lists the ticked
 * channels. The ticks are stored in the item model and set by setChannels. A click is caught in
 * eventFilter, which reports the wanted state through itemToggled and leaves it to the receiver to
 * call setChannels with the result.
 */
#include "commands/gui/ChannelCheckCombo.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

ChannelCheckCombo::ChannelCheckCombo(QWidget* parent)
    : QComboBox(parent), items_(new QStandardItemModel(this)) {
    setModel(items_);
    setMaxVisibleItems(kChannelCount);
    // Mouse events of the list arrive at the view's viewport, not at the view itself.
    view()->viewport()->installEventFilter(this);
}

void ChannelCheckCombo::setChannels(const std::vector<ChannelItem>& items) {
    // Rows are rebuilt when their number changes; otherwise just the ticks are updated, so the
    // items of an open list survive. Labels and channel numbers are therefore written at the
    // rebuild alone.
    if (items_->rowCount() != int(items.size())) {
        items_->clear();
        for (const ChannelItem& c : items) {
            auto* item = new QStandardItem(
                QStringLiteral("%1  —  %2 МГц").arg(c.channel).arg(c.frequencyMHz));
            // The bare channel number is kept beside the label for checkedText to read.
            item->setData(c.channel, Qt::UserRole);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            items_->appendRow(item);
        }
    }
    for (size_t i = 0; i < items.size(); ++i)
        items_->item(int(i))->setCheckState(items[i].checked ? Qt::Checked : Qt::Unchecked);
    // The closed face is painted from the ticks, so it has to be redrawn after them.
    update();
}

bool ChannelCheckCombo::isChecked(int item) const {
    return item >= 0 && item < items_->rowCount() &&
           items_->item(item)->checkState() == Qt::Checked;
}

QString ChannelCheckCombo::checkedText() const {
    QStringList numbers;
    for (int i = 0; i < items_->rowCount(); ++i)
        if (isChecked(i)) numbers << items_->item(i)->data(Qt::UserRole).toString();
    // Ticked channels 11 and 15 give "11,15"; with no ticks the text is empty.
    return numbers.join(u',');
}

void ChannelCheckCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Replaces the text of the current item, which the base class would show.
    option.currentText = checkedText();
    option.currentIcon = {};
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

bool ChannelCheckCombo::eventFilter(QObject* watched, QEvent* event) {
    // The release is handled because that is the event on which a combo box picks the item and
    // closes its list.
    if (watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const QModelIndex index =
            view()->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (index.isValid()) {
            const bool checked = !isChecked(index.row());
            // Announces the opposite of the present tick without changing the model here.
            Q_EMIT itemToggled(index.row(), checked);
            return true; // the list stays open for the next tick
        }
    }
    return QComboBox::eventFilter(watched, event);
}
