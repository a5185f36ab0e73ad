/*
 * Turns fault names and their text values into fields of a NodeFaults, and applies three of those
 * fields to a finished frame. SetFault handles one key and value per call, so several faults add
 * up in the same struct. ShapeFrame returns the frame as pieces that must be sent in list order.
 * The other faults act elsewhere, for instance in BootLoader::runPacket and
 * ModemNetwork::meterReplied.
 */
#include "Faults.h"

#include <algorithm>

namespace sim {

namespace {
// Accepts whole numbers from 0 up; empty text fails, which is also how a late-share without its
// second part is refused: "25:800" sets 25 percent and 800, "25" alone is an error.
bool parseInt(const QString& text, int* out, int base = 10) {
    bool ok = false;
    const int v = text.toInt(&ok, base);
    if (ok) *out = v;
    return ok && v >= 0;
}

bool parseFlag(const QString& text, bool* out) {
    // Empty text counts as on, so naming the fault is enough to set it.
    if (text.isEmpty() || text == u"1" || text == u"true") {
        *out = true;
        return true;
    }
    if (text == u"0" || text == u"false") {
        *out = false;
        return true;
    }
    return false;
}
} // namespace

bool SetFault(NodeFaults& f, const QString& key, const QString& value, QString* error) {
    bool ok = false;
    if (key == u"silent")
        ok = parseFlag(value, &f.silent);
    else if (key == u"corrupt-check")
        ok = parseFlag(value, &f.corruptCheck);
    else if (key == u"break-end")
        ok = parseFlag(value, &f.breakEnd);
    else if (key == u"split")
        ok = parseFlag(value, &f.split);
    else if (key == u"late")
        ok = parseInt(value, &f.lateMs) && f.lateMs <= 3600000;
    else if (key == u"nak")
        ok = parseInt(value, &f.nakEvery);
    else if (key == u"nak-first")
        ok = parseInt(value, &f.nakFirst);
    else if (key == u"drop")
        ok = parseInt(value, &f.dropPercent) && f.dropPercent <= 100;
    else if (key == u"late-share")
        ok = parseInt(value.section(u':', 0, 0), &f.latePercent) && f.latePercent <= 100 &&
             parseInt(value.section(u':', 1), &f.lateShareMs) && f.lateShareMs <= 3600000;
    else if (key == u"boot-status") {
        // The digits are hexadecimal with or without the prefix: "45" and "0x45" both give 69.
        QString digits = value;
        if (digits.startsWith(u"0x", Qt::CaseInsensitive)) digits = digits.mid(2);
        ok = parseInt(digits, &f.bootStatus, 16) && f.bootStatus <= 0xFF;
    } else if (key == u"boot-mute-at") {
        ok = parseInt(value, &f.bootMuteAt);
    } else if (key == u"boot-nak-at") {
        ok = parseInt(value, &f.bootNakAt);
    } else if (key == u"boot-fail-at") {
        ok = parseInt(value, &f.bootFailAt);
    } else {
        if (error) *error = QStringLiteral("unknown fault \"%1\"").arg(key);
        return false;
    }
    if (!ok && error) *error = QStringLiteral("bad value \"%1\" for fault \"%2\"").arg(value, key);
    return ok;
}

QList<QByteArray> ShapeFrame(const NodeFaults& f, QByteArray frame, QRandomGenerator& random) {
    // Flipping all bits guarantees a different value, as 0x3A becomes 0xC5. This happens before
    // the split, so the pieces carry the damage.
    if (frame.size() >= 2 && f.corruptCheck)
        frame[frame.size() - 2] = char(quint8(frame[frame.size() - 2]) ^ 0xFF);
    if (!frame.isEmpty() && f.breakEnd) frame[frame.size() - 1] = char(0x00);
    if (!f.split || frame.size() < 2) return {frame};
    // One to three cut points, each strictly inside the frame.
    const int cuts = std::min(int(random.bounded(1, 4)), int(frame.size()) - 1);
    QList<int> points;
    // Repeated points are drawn again. The loop ends because cuts is at most the frame size less
    // one, the number of distinct points there are.
    while (points.size() < cuts) {
        const int p = int(random.bounded(1, int(frame.size())));
        if (!points.contains(p)) points.append(p);
    }
    // Pieces are cut from left to right, so the points must ascend: 7 and 3 in a frame of 10 give
    // pieces of 3, 4 and 3 bytes.
    std::sort(points.begin(), points.end());
    QList<QByteArray> pieces;
    int from = 0;
    for (int p : points) {
        pieces.append(frame.mid(from, p - from));
        from = p;
    }
    pieces.append(frame.mid(from));
    return pieces;
}

} // namespace sim
