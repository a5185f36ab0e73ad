#pragma once

#include "devices/gui/RowStyleDelegate.h"

// The indicator column `tcIndicator`: the image and the description its value selects.
class IndicatorDelegate : public RowStyleDelegate {
    Q_OBJECT
public:
    using RowStyleDelegate::RowStyleDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

enum class IndicatorImage;
// The icon of an indicator image: that of the popup-menu entry of the same kind.
QIcon IndicatorIcon(IndicatorImage image);
