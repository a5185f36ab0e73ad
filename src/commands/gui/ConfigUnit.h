#pragma once

#include <QWidget>

// The router configuration dialog "Конфигурация".
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};
