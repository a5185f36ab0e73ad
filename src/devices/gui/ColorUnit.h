#pragma once

#include "devices/RowStyles.h"

#include <QWidget>

class ColourBox;
class DeviceTable;

// The row colour palette window "Цветовая палитра": a colour box for bridge mode and one for
// received data, and the grid `ColorTable` of the other fifteen marker colours. It takes the
// colours from the table when it is created and gives them back whenever it closes.
class TColorForm : public QWidget {
    Q_OBJECT
public:
    explicit TColorForm(DeviceTable& table, QWidget* parent = nullptr);
    ~TColorForm() override;

    // The box or cell of a marker style.
    ColourBox* box(MarkerStyleId style) const { return boxes_[size_t(style)]; }
    // The colours the window shows now.
    MarkerColours colours() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ColourBox* newBox(MarkerStyleId style);

    DeviceTable& table_;
    std::array<ColourBox*, kMarkerStyleCount> boxes_{};
};
