#pragma once

#include <QWidget>

// The row colour palette window "Цветовая палитра".
class TColorForm : public QWidget {
    Q_OBJECT
public:
    explicit TColorForm(QWidget* parent = nullptr);
};
