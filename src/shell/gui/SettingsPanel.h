#pragma once

#include <QFrame>
#include <array>

struct Settings;

// The controls of the "Настройки" menu, editing the station's settings in place.
class SettingsPanel : public QFrame {
    Q_OBJECT
public:
    explicit SettingsPanel(Settings& settings, QWidget* parent = nullptr);

    // The link kind only while stopped; serial settings for the serial link, the secondary
    // port for the TCP link.
    void updateEnabled(bool started, bool comLink);

Q_SIGNALS:
    void linkKindChanged(int kind);

private:
    QWidget* linkKind_ = nullptr;
    QWidget* serial_ = nullptr;
    QWidget* coordinatorPort_ = nullptr;
    // Read when the link starts: reply timeout, one request per modem, the gateway's and the
    // metrics' ports, polling and its bound.
    std::array<QWidget*, 6> replyOptions_{};
    QWidget* mqtt_ = nullptr;
};
