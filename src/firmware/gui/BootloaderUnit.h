#pragma once

#include <QWidget>

// The firmware update window "Обновление ПО".
class TFormBootloader : public QWidget {
    Q_OBJECT
public:
    explicit TFormBootloader(QWidget* parent = nullptr);
};
