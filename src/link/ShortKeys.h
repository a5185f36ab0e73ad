#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string_view>

// Short keys looked up for every message or cell (serial numbers, address fields, a table's
// texts) go into standard maps: their standard hash costs a fraction of Qt's seeded one.

// The text's characters as a standard view; valid while the text is unchanged.
inline std::u16string_view TextKey(QStringView text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

struct ShortTextHash {
    size_t operator()(const QString& text) const noexcept {
        return std::hash<std::u16string_view>{}(TextKey(text));
    }
};

struct ShortBytesHash {
    size_t operator()(const QByteArray& bytes) const noexcept {
        return std::hash<std::string_view>{}({bytes.constData(), size_t(bytes.size())});
    }
};
