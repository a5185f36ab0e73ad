#include "devices/CellValue.h"

#include <cmath>

namespace {
// 2^63: doubles at or beyond it do not fit a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;
// Beyond 10^15 a double prints with an exponent rather than as all its digits.
constexpr double kWholeTextLimit = 1e15;

bool isWhole(double v, double limit) {
    return std::isfinite(v) && std::trunc(v) == v && v >= -limit && v < limit;
}
} // namespace

QString CellToText(const QVariant& cell) {
    switch (cell.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::QString:
        // The stored text itself, shared: a load converts every cell of a large sheet.
        return *static_cast<const QString*>(cell.constData());
    case QMetaType::Double: {
        const double v = cell.toDouble();
        return isWhole(v, kWholeTextLimit) ? QString::number(qint64(v))
                                           : QString::number(v, 'g', 15);
    }
    default:
        return cell.toString();
    }
}

bool CellToInt64(const QVariant& cell, std::optional<qint64>* value) {
    value->reset();
    switch (cell.typeId()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
        *value = cell.toLongLong();
        return true;
    case QMetaType::Double: {
        const double v = cell.toDouble();
        if (!isWhole(v, kInt64Limit)) return false;
        *value = qint64(v);
        return true;
    }
    case QMetaType::QString: {
        const QString text = cell.toString().trimmed();
        if (text.isEmpty()) return true;
        bool ok = false;
        const qint64 whole = text.toLongLong(&ok);
        if (ok) {
            *value = whole;
            return true;
        }
        const double v = text.toDouble(&ok);
        if (!ok) return false;
        return CellToInt64(v, value);
    }
    default:
        return false;
    }
}
