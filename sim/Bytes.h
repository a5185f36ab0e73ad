#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>

// Small byte helpers; numbers inside bodies are most significant byte first.
namespace sim {

inline QByteArray Bytes(std::initializer_list<quint8> values) {
    QByteArray b;
    b.reserve(qsizetype(values.size()));
    for (quint8 v : values)
        b.append(char(v));
    return b;
}

inline QByteArray Word(quint16 v) {
    return Bytes({quint8(v >> 8), quint8(v & 0xFF)});
}
inline QByteArray Long(quint32 v) {
    return Word(quint16(v >> 16)) + Word(quint16(v));
}

// Reads at `at`; the caller has checked the size.
inline quint16 ReadWord(QByteArrayView b, qsizetype at) {
    return quint16(quint8(b[at]) << 8 | quint8(b[at + 1]));
}
inline quint32 ReadLong(QByteArrayView b, qsizetype at) {
    return quint32(ReadWord(b, at)) << 16 | ReadWord(b, at + 2);
}

} // namespace sim
