#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The 9-byte modem address field inside data messages. Serial-number form: the serial number's
// characters, one byte each, padded with 0x00. Alias form: 0x41 and the 8-byte alias. A field
// that starts with 0x41 is always the alias form.
namespace address_field {
inline constexpr int kSize = 9;
inline constexpr int kAliasSize = 8;
inline constexpr quint8 kAliasMark = 0x41;
} // namespace address_field

QByteArray AddressFieldFromSN(const QString& serialNumber);
QByteArray AddressFieldFromAlias(QByteArrayView alias);
bool IsAliasField(QByteArrayView field);

// "0x 00 00 00 00 12 34 56 78"
QString AliasText(QByteArrayView alias);
// The 8 alias bytes of such a text (blanks between groups optional); nothing when malformed.
std::optional<QByteArray> AliasFromText(const QString& text);
// An alias or a MAC as typed on a command line: that text, or 16 hexadecimal digits alone.
std::optional<QByteArray> EightBytesFromText(const QString& text);
// A serial number as a user types it: 1 to 9 decimal digits.
bool IsSerialNumberText(const QString& text);

// A serial number carried in 9 bytes: the characters up to the first 0x00 byte.
QString SerialNumberText(QByteArrayView bytes);

// The device table's text form of a field: the alias text, or the serial number up to its
// first 0x00 byte. Reads at most kSize bytes of the view.
QString AddressFieldText(QByteArrayView field);
