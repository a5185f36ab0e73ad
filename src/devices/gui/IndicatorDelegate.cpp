/*
 * Turns an indicator cell's two roles into what the view draws: the text role replaces the cell's
 * text, and the image role selects an icon of the application style. Both are laid over the row
 * styling that the base class applies first.
 */
#include "devices/gui/IndicatorDelegate.h"

#include "devices/DeviceTable.h"
#include "devices/IndicatorItems.h"

#include <QApplication>
#include <QStyle>

QIcon IndicatorIcon(IndicatorImage image) {
    // Indexed by the enum's value, so the entries must stay in the order of IndicatorImage.
    static const QStyle::StandardPixmap kIcons[] = {
        QStyle::SP_CustomBase,             // None
        QStyle::SP_MediaPlay,              // BridgeOn
        QStyle::SP_MediaStop,              // BridgeOff
        QStyle::SP_FileDialogDetailedView, // Configuration
        QStyle::SP_DriveNetIcon,           // Neighbourhood
        QStyle::SP_DialogCancelButton,     // Exclusion
        QStyle::SP_FileDialogContentsView, // Search
        QStyle::SP_MessageBoxInformation,  // Own
    };
    if (image == IndicatorImage::None) return {};
    return QApplication::style()->standardIcon(kIcons[int(image)]);
}

void IndicatorDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    RowStyleDelegate::initStyleOption(option, index);
    option->text = index.data(IndicatorTextRole).toString();
    const QIcon icon = IndicatorIcon(IndicatorImage(index.data(IndicatorImageRole).toInt()));
    // An unset image role converts to 0, the table's None slot, and the option keeps the
    // decoration the base class gave it.
    if (icon.isNull()) return;
    option->icon = icon;
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->decorationSize = QSize(16, 16);
}
