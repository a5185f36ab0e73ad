/*
 * Recognises, splits and rebuilds the two TCP address spellings. One prefix table serves both the
 * quick test and the full parse, so a setting can pass IsRemotePortSetting() and still be refused
 * by ParseRemoteAddress() with an error text.
 */
#include "link/RemoteAddress.h"

namespace {
struct Scheme {
    QLatin1StringView prefix;
    RemoteAddress::Kind kind;
};
constexpr Scheme kSchemes[] = {
    {QLatin1StringView("tcp://"), RemoteAddress::Kind::Raw},
    {QLatin1StringView("rfc2217://"), RemoteAddress::Kind::Rfc2217},
};

// The result points into the static table and stays valid; null means no known prefix.
const Scheme* SchemeOf(const QString& setting) {
    for (const Scheme& scheme : kSchemes)
        if (setting.trimmed().startsWith(scheme.prefix, Qt::CaseInsensitive)) return &scheme;
    return nullptr;
}
} // namespace

QString RemoteAddress::text() const {
    // An IPv6 host gets its brackets back, as in [::1]:4001, or its colons would run into the
    // port's.
    const QString shownHost = host.contains(u':') ? u'[' + host + u']' : host;
    return (kind == Kind::Raw ? QStringLiteral("tcp://") : QStringLiteral("rfc2217://")) +
           shownHost + u':' + QString::number(port);
}

bool IsRemotePortSetting(const QString& setting) {
    return SchemeOf(setting) != nullptr;
}

std::optional<RemoteAddress> ParseRemoteAddress(const QString& setting, QString* error) {
    const Scheme* scheme = SchemeOf(setting);
    const QString trimmed = setting.trimmed();
    const auto fail = [&](const QString& why) -> std::optional<RemoteAddress> {
        if (error) *error = QStringLiteral("Адрес координатора \"%1\": %2").arg(trimmed, why);
        return std::nullopt;
    };
    if (!scheme) return fail(QStringLiteral("ожидается tcp://УЗЕЛ:ПОРТ или rfc2217://УЗЕЛ:ПОРТ"));
    const QString rest = trimmed.mid(scheme->prefix.size());
    QString host;
    QString port;
    if (rest.startsWith(u'[')) { // [IPv6]:port
        // For "[::1]:4001" the bracket is at 4, so the host is the 3 characters from 1 and the
        // port starts at 6.
        const qsizetype end = rest.indexOf(u']');
        if (end < 0 || rest.mid(end + 1, 1) != u":")
            return fail(QStringLiteral("ожидается [адрес IPv6]:ПОРТ"));
        host = rest.mid(1, end - 1);
        port = rest.mid(end + 2);
    } else {
        // The last colon splits here, so an unbracketed "fe80::1:4001" gives the host "fe80::1",
        // which the colon check below refuses.
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0) return fail(QStringLiteral("не указан порт"));
        host = rest.left(colon);
        port = rest.mid(colon + 1);
    }
    if (host.isEmpty() || host.contains(u'/') || host.contains(u' ') ||
        (host.contains(u':') && !rest.startsWith(u'[')))
        return fail(QStringLiteral("неверное имя узла"));
    bool isNumber = false;
    const uint number = port.toUInt(&isNumber);
    // The range is checked before narrowing to 16 bits, where 65536 would wrap to 0.
    if (!isNumber || number < 1 || number > 65535)
        return fail(QStringLiteral("порт должен быть числом от 1 до 65535"));
    return RemoteAddress{scheme->kind, host, quint16(number)};
}
