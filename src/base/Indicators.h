#pragma once

#include <QObject>
#include <QString>
#include <array>

// The texts of the "Индикаторы" page, one per label, written by the decoder.
class Indicators : public QObject {
    Q_OBJECT
public:
    struct Entry {
        const char* label;   // objectName of the label
        const char* caption; // caption beside it; empty for the hidden net-start label
    };
    static constexpr std::array<Entry, 9> kEntries{{
        {"lSError", "Ошибка состояния узла:"},
        {"lStatus", "Статус старта узла:"},
        {"lBridgeModeinfo", "Режим моста:"},
        {"lNewDevice", "Новый роутер в сети:"},
        {"lDevConfConfirm", "Конфигурирование роутера:"},
        {"lNetLeave", "Исключение роутера из сети:"},
        {"lDevStConf", "Сетевое окружение:"},
        {"lMAC", "Поиск роутера в сети:"},
        {"lSNetStart", ""},
    }};

    explicit Indicators(QObject* parent = nullptr);

    QString text(const QString& label) const;
    void setText(const QString& label, const QString& text);

Q_SIGNALS:
    void changed(const QString& label, const QString& text);

private:
    std::array<QString, kEntries.size()> texts_;
};
