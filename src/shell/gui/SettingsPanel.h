#pragma once

#include <QWidget>

struct Settings;

// The controls of the "Настройки" menu, editing the station's settings in place.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(Settings& settings, QWidget* parent = nullptr);

Q_SIGNALS:
    void linkKindChanged(int kind);
};
