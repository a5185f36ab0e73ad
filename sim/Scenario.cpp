/*
 * Turns the JSON text of a simulated network into a Scenario, or into one error message.
 * ParseScenario reads the timing, then the coordinator, then the routers, and takes the checked
 * values through a single Reader. The Reader answers an unusable value with a stand-by one and
 * keeps going, so parsing runs to the end and the error text alone decides whether the scenario is
 * handed out. The coordinator must come before the routers, because they copy its PAN ID and
 * channel mask and are checked against its serial number. LoadScenario wraps this with reading a
 * file and puts its path before the message.
 */
#include "Scenario.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace sim {

void InterfaceParams::setBytes(QByteArrayView b) {
    // A block shorter than five bytes changes nothing, and bytes after the fifth are ignored. The
    // order must stay that of bytes(), so that a block written by one is read back by the other.
    if (b.size() < 5) return;
    rate = quint8(b[0]);
    dataBits = quint8(b[1]);
    parity = quint8(b[2]);
    stopBits = quint8(b[3]);
    timeout = quint8(b[4]);
}

namespace {

// Reads scenario values and remembers the first problem met, with its path.
class Reader {
public:
    // Empty as long as no problem was met, which is how ParseScenario recognises success.
    QString error;

    void fail(const QString& where, const QString& what) {
        if (error.isEmpty()) error = where + QStringLiteral(": ") + what;
    }

    // A number, or a text of hexadecimal digits with an optional 0x.
    quint32 number(const QJsonObject& o, const char* key, quint32 fallback, quint32 max,
                   const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        // An absent key is no error. A JSON null is not undefined, so it goes on and is refused
        // below.
        if (v.isUndefined()) return fallback;
        quint64 n = 0;
        bool ok = false;
        if (v.isDouble()) {
            const double d = v.toDouble();
            // The round trip through an integer refuses fractions: 2.5 comes back as 2 and
            // differs.
            ok = d >= 0 && d <= double(max) && d == double(quint64(d));
            n = quint64(d);
        } else if (v.isString()) {
            // Text is read in base 16 even without the prefix, so "10" gives 16 while the JSON
            // number 10 gives 10.
            QString t = v.toString().trimmed();
            if (t.startsWith(u"0x", Qt::CaseInsensitive)) t = t.mid(2);
            n = t.toULongLong(&ok, 16);
            // The 64-bit value lets the limit catch what would not fit the result: "100000000" is
            // 2^32 and fails even against 0xFFFFFFFF instead of wrapping to 0.
            ok = ok && n <= max;
        }
        if (!ok) {
            // For a router's meter address the message reads "routers[2].meter.slave: expected a
            // number up to 247".
            fail(where + u'.' + QLatin1String(key),
                 QStringLiteral("expected a number up to %1").arg(max));
            return fallback;
        }
        return quint32(n);
    }

    // Exactly `size` bytes written as hexadecimal digits (blanks and a 0x prefix allowed).
    QByteArray bytes(const QJsonObject& o, const char* key, int size, const QByteArray& fallback,
                     const QString& where) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined()) return fallback;
        QString t = v.toString().trimmed();
        if (t.startsWith(u"0x", Qt::CaseInsensitive)) t = t.mid(2);
        t.remove(u' ');
        // fromHex skips characters that are not digits and accepts an odd count of digits, so its
        // result alone does not prove that the text was well formed.
        const QByteArray raw = QByteArray::fromHex(t.toLatin1());
        // Writing the bytes back as digits catches what the two lengths miss. With size 4,
        // "0100000G" has 8 characters and still yields 4 bytes, 00 10 00 00, but those spell
        // "00100000" and not the text given.
        if (!v.isString() || t.size() != size * 2 || raw.size() != size ||
            raw.toHex().compare(t.toLatin1(), Qt::CaseInsensitive) != 0) {
            fail(where + u'.' + QLatin1String(key),
                 QStringLiteral("expected %1 bytes in hexadecimal").arg(size));
            return fallback;
        }
        return raw;
    }

    QString serial(const QJsonObject& o, const QString& where) {
        // There is no fallback here: a missing key fails, and so does a serial number written as a
        // JSON number, since it reads as empty text. It has to be quoted.
        const QString sn = o.value(QLatin1String("sn")).toString();
        if (sn.isEmpty() || sn.size() > 9 || sn.toLatin1().size() != sn.size())
            fail(where + QStringLiteral(".sn"),
                 QStringLiteral("expected 1 to 9 Latin-1 characters"));
        return sn;
    }

    InterfaceParams iface(const QJsonObject& o, const QString& where) {
        InterfaceParams p;
        // A missing "interface" object reads as an empty one, so each field keeps its default from
        // InterfaceParams. The values are wire codes of one byte, which means that a rate of 9600
        // is refused.
        const QJsonObject i = o.value(QLatin1String("interface")).toObject();
        const QString w = where + QStringLiteral(".interface");
        p.rate = quint8(number(i, "rate", p.rate, 0xFF, w));
        p.dataBits = quint8(number(i, "dataBits", p.dataBits, 0xFF, w));
        p.parity = quint8(number(i, "parity", p.parity, 0xFF, w));
        p.stopBits = quint8(number(i, "stopBits", p.stopBits, 0xFF, w));
        p.timeout = quint8(number(i, "timeout", p.timeout, 0xFF, w));
        return p;
    }

    QList<Neighbour> neighbours(const QJsonObject& o, const QString& where) {
        QList<Neighbour> list;
        const QJsonArray a = o.value(QLatin1String("neighbours")).toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            const QJsonObject n = a[i].toObject();
            const QString w = where + QStringLiteral(".neighbours[%1]").arg(i);
            Neighbour nb;
            // The serial number is checked for its form only; it is not matched against the
            // scenario's nodes here.
            nb.sn = serial(n, w);
            nb.linkQuality = quint8(number(n, "linkQuality", 0, 0xFF, w));
            nb.relation = quint8(number(n, "relation", nb.relation, 0xFF, w));
            list.append(nb);
        }
        return list;
    }

    QList<quint16> registers(const QJsonObject& o, const char* key, const QString& where) {
        QList<quint16> list;
        const QJsonArray a = o.value(QLatin1String(key)).toArray();
        for (const QJsonValue& v : a) {
            // Anything but a number reads as -1 and fails the range check, so unlike number() this
            // takes no hexadecimal text. The position in the array is the register's address,
            // counted from 0.
            const double d = v.toDouble(-1);
            if (d < 0 || d > 0xFFFF)
                fail(where + u'.' + QLatin1String(key),
                     QStringLiteral("expected values 0 to 65535"));
            list.append(quint16(d));
        }
        return list;
    }

    NodeFaults faults(const QJsonObject& o, const QString& where) {
        NodeFaults f;
        const QJsonObject fo = o.value(QLatin1String("faults")).toObject();
        for (auto it = fo.begin(); it != fo.end(); ++it) {
            const QJsonValue v = it.value();
            // SetFault takes text, as it does for the command line, so JSON values are turned into
            // the same form: true becomes "1", 200 becomes "200", and a text such as "20:3000"
            // passes unchanged.
            const QString text = v.isBool()     ? QString::fromLatin1(v.toBool() ? "1" : "0")
                                 : v.isDouble() ? QString::number(v.toInteger())
                                                : v.toString();
            QString why;
            if (!SetFault(f, it.key(), text, &why)) fail(where + QStringLiteral(".faults"), why);
        }
        return f;
    }
};

} // namespace

std::optional<Scenario> ParseScenario(const QByteArray& json, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    // Malformed text ends here, and so does valid JSON whose root is an array.
    if (!doc.isObject()) {
        if (error) *error = QStringLiteral("not a JSON object: ") + parseError.errorString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    Reader r;
    Scenario s;
    s.formed = root.value(QLatin1String("formed")).toBool(true);

    const QJsonObject t = root.value(QLatin1String("timing")).toObject();
    const QString tw = QStringLiteral("timing");
    // The struct's own values serve as fallbacks, so the defaults are kept in Timing alone. The
    // limit of 600000 ms is ten minutes and fits an int.
    s.timing.answerMs = int(r.number(t, "answerMs", quint32(s.timing.answerMs), 600000, tw));
    s.timing.asyncMs = int(r.number(t, "asyncMs", quint32(s.timing.asyncMs), 600000, tw));
    s.timing.joinMs = int(r.number(t, "joinMs", quint32(s.timing.joinMs), 600000, tw));
    s.timing.restartMs = int(r.number(t, "restartMs", quint32(s.timing.restartMs), 600000, tw));
    s.timing.meterMs = int(r.number(t, "meterMs", quint32(s.timing.meterMs), 600000, tw));

    const QJsonObject c = root.value(QLatin1String("coordinator")).toObject();
    const QString cw = QStringLiteral("coordinator");
    Coordinator& co = s.coordinator;
    co.sn = r.serial(c, cw);
    co.mac = r.bytes(c, "mac", 8, QByteArray(8, '\0'), cw);
    co.alias = r.bytes(c, "alias", 8, QByteArray(8, '\0'), cw);
    // The name falls back on the alias, so the alias must have been read before it.
    co.name = r.bytes(c, "name", 8, co.alias, cw);
    // A PAN ID in hexadecimal has to be quoted, as "1B50"; the fallback here replaces the struct's
    // 0.
    co.panId = quint16(r.number(c, "panId", 0x1B50, 0xFFFF, cw));
    co.channelMask = r.number(c, "channelMask", co.channelMask, 0xFFFFFFFF, cw);
    co.channel = quint8(r.number(c, "channel", co.channel, 0xFF, cw));
    // Falls back on the MAC address, which therefore has to be read first.
    co.extPanId = r.bytes(c, "extPanId", 8, co.mac, cw);
    co.iface = r.iface(c, cw);
    co.indicators = c.value(QLatin1String("indicators")).toBool(true);
    co.rs485Normal = c.value(QLatin1String("rs485Normal")).toBool(true);
    co.firmware = r.bytes(c, "firmware", 4, QByteArray::fromHex("01000000"), cw);
    co.identifier = r.bytes(c, "identifier", 7, QByteArray::fromHex("010A0100000301"), cw);
    co.networkStatus = quint8(r.number(c, "networkStatus", co.networkStatus, 0xFF, cw));
    for (const QJsonValue& v : c.value(QLatin1String("blockedPans")).toArray()) {
        // number() looks values up by key, so each array element is wrapped in an object with the
        // one key "v" to get the same checks. A bad element is reported as
        // "coordinator.blockedPans.v".
        QJsonObject holder{{QStringLiteral("v"), v}};
        co.blockedPans.append(
            quint16(r.number(holder, "v", 0, 0xFFFF, cw + QStringLiteral(".blockedPans"))));
    }
    const QJsonArray procs = c.value(QLatin1String("processes")).toArray();
    for (qsizetype i = 0; i < procs.size(); ++i) {
        const QJsonObject p = procs[i].toObject();
        const QString pw = cw + QStringLiteral(".processes[%1]").arg(i);
        co.processes.append(
            {quint8(r.number(p, "code", 0, 0xFF, pw)), quint8(r.number(p, "value", 0, 0xFF, pw))});
    }
    co.neighbours = r.neighbours(c, cw);
    co.faults = r.faults(c, cw);

    const QJsonArray routers = root.value(QLatin1String("routers")).toArray();
    for (qsizetype i = 0; i < routers.size(); ++i) {
        // An element that is not an object reads as an empty one and then fails for want of a
        // serial number.
        const QJsonObject o = routers[i].toObject();
        const QString w = QStringLiteral("routers[%1]").arg(i);
        Router rt;
        rt.sn = r.serial(o, w);
        rt.mac = r.bytes(o, "mac", 8, QByteArray(8, '\0'), w);
        rt.alias = r.bytes(o, "alias", 8, QByteArray(8, '\0'), w);
        rt.nwk = quint16(r.number(o, "nwk", 0, 0xFFFF, w));
        rt.parent = quint16(r.number(o, "parent", 0, 0xFFFF, w));
        rt.status = quint8(r.number(o, "status", 0, 0xFF, w));
        rt.neighbours = r.neighbours(o, w);
        rt.iface = r.iface(o, w);
        // These two come from the coordinator and not from the router's own object, so such keys
        // there have no effect.
        rt.panId = co.panId;
        rt.channelMask = co.channelMask;
        const QJsonObject m = o.value(QLatin1String("meter")).toObject();
        rt.meter.slave = quint8(r.number(m, "slave", 1, 247, w + QStringLiteral(".meter")));
        rt.meter.holding = r.registers(m, "holding", w + QStringLiteral(".meter"));
        rt.meter.input = r.registers(m, "input", w + QStringLiteral(".meter"));
        rt.faults = r.faults(o, w);
        // Compared before the router is appended, otherwise it would find itself. Each router is
        // checked against the coordinator and the routers ahead of it, so the later of two equal
        // ones is reported.
        const bool taken =
            rt.sn == co.sn || std::any_of(s.routers.begin(), s.routers.end(),
                                          [&](const Router& o) { return o.sn == rt.sn; });
        if (taken) r.fail(w + QStringLiteral(".sn"), QStringLiteral("serial number used twice"));
        s.routers.append(rt);
    }
    // A single problem discards the whole scenario, so the fallbacks used after a failure do not
    // reach the caller.
    if (!r.error.isEmpty()) {
        if (error) *error = r.error;
        return std::nullopt;
    }
    return s;
}

std::optional<Scenario> LoadScenario(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = path + QStringLiteral(": ") + file.errorString();
        return std::nullopt;
    }
    auto s = ParseScenario(file.readAll(), error);
    // The path goes in front of the parser's message, as in "net.json: timing.answerMs: expected a
    // number up to 600000".
    if (!s && error) *error = path + QStringLiteral(": ") + *error;
    return s;
}

} // namespace sim
