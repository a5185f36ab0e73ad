#pragma once

#include "devices/RowStyles.h"

#include <QComboBox>

// A colour choice: the X11 colours in their standard order as swatches without names, a colour
// of the user's own, and "Другой цвет..." that asks for one. A choice is taken at once.
class ColourBox : public QComboBox {
    Q_OBJECT
public:
    explicit ColourBox(QWidget* parent = nullptr);

    Rgb colour() const;
    // Shows the colour: its X11 swatch, or a swatch of its own after them.
    void setColour(Rgb colour);

    // The X11 colours, alphabetical by name, each once.
    static const QList<QPair<QString, Rgb>>& x11Colours();

private:
    void chosen(int item);
    void askForColour();
    int customItem() const { return count() - 1; }

    Rgb colour_ = 0;
};
