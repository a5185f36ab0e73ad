/*
 * A combo box whose items carry their RGB value as user data and their name or code as a tooltip.
 * The X11 colours come first, then colours added by setColour, and the entry that opens the dialog
 * stays last, which customItem relies on. User choices and dialog results both end in setColour,
 * the one place that changes colour_ and the shown item together.
 */
#include "devices/gui/ColourBox.h"

#include <QColorDialog>
#include <QPainter>

namespace {
constexpr int kSwatchWidth = 64;
constexpr int kSwatchHeight = 14;
constexpr int kRgbRole = Qt::UserRole;

QIcon swatch(Rgb colour) {
    QPixmap pixmap(kSwatchWidth, kSwatchHeight);
    pixmap.fill(QColor::fromRgb(QRgb(colour)));
    QPainter painter(&pixmap);
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's size, so 63 by 13
    // outlines the whole 64 by 14 swatch.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}
} // namespace

const QList<QPair<QString, Rgb>>& ColourBox::x11Colours() {
    static const QList<QPair<QString, Rgb>> colours = [] {
        QList<QPair<QString, Rgb>> list;
        // Qt knows the same colours under both spellings of grey, and "transparent".
        for (const QString& name : QColor::colorNames())
            if (!name.contains(QLatin1String("grey")) && name != QLatin1String("transparent"))
                list.append({name, QColor::fromString(name).rgb() & 0xFFFFFF});
        return list;
    }();
    return colours;
}

ColourBox::ColourBox(QWidget* parent) : QComboBox(parent) {
    setIconSize(QSize(kSwatchWidth, kSwatchHeight));
    setMaxVisibleItems(16);
    for (const auto& [name, rgb] : x11Colours()) {
        addItem(swatch(rgb), QString(), rgb);
        setItemData(count() - 1, name, Qt::ToolTipRole);
    }
    addItem(QStringLiteral("Другой цвет..."));
    // The activated signal comes from user choices and not from setCurrentIndex, so setColour does
    // not call chosen again.
    connect(this, &QComboBox::activated, this, &ColourBox::chosen);
}

Rgb ColourBox::colour() const {
    return colour_;
}

void ColourBox::setColour(Rgb colour) {
    colour_ = colour & 0xFFFFFF;
    // Where two names share a value, as aqua and cyan do, the first item is shown. An added colour
    // stays in the list and is found here next time.
    int item = findData(colour_, kRgbRole);
    if (item < 0) {
        item = customItem();
        insertItem(item, swatch(colour_), QString(), colour_);
        setItemData(item, RgbText(colour_), Qt::ToolTipRole);
    }
    setCurrentIndex(item);
    setToolTip(itemData(item, Qt::ToolTipRole).toString());
}

void ColourBox::chosen(int item) {
    if (item == customItem()) {
        askForColour();
        return;
    }
    setColour(itemData(item, kRgbRole).toUInt());
}

void ColourBox::askForColour() {
    // Cancelled, the box shows its colour again instead of the custom entry.
    const QColor picked = QColorDialog::getColor(QColor::fromRgb(QRgb(colour_)), this);
    setColour(picked.isValid() ? picked.rgb() & 0xFFFFFF : colour_);
}
