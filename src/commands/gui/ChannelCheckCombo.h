#pragma once

#include "base/ChannelList.h"

#include <QComboBox>

class QStandardItemModel;

// A drop-down list of the 16 channels with a tick box each; the closed box shows the ticked
// channel numbers joined by ",". Clicking an item toggles it and keeps the list open.
class ChannelCheckCombo : public QComboBox {
    Q_OBJECT
public:
    explicit ChannelCheckCombo(QWidget* parent = nullptr);

    void setChannels(const std::vector<ChannelItem>& items);
    QString checkedText() const;
    bool isChecked(int item) const;

Q_SIGNALS:
    void itemToggled(int item, bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStandardItemModel* items_;
};
