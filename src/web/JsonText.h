#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>
#include <optional>

// JSON written straight into bytes, for the large answers (thousands of meters) where building
// QJsonObjects first costs ten times the writing. Keys are the program's own ASCII names.
class JsonText {
public:
    JsonText& open(char bracket); // '{' or '['
    JsonText& close(char bracket);
    JsonText& key(QLatin1StringView name);
    JsonText& key(QStringView name); // any text, escaped
    JsonText& string(QStringView text);
    JsonText& number(qint64 value);
    JsonText& number(double value); // null when not finite
    JsonText& boolean(bool value);
    JsonText& null();
    // A number, or null when there is none.
    JsonText& numberOrNull(std::optional<qint64> value);

    const QByteArray& text() const { return out_; }

private:
    void separate();

    QByteArray out_;
    bool needComma_ = false;
};
