/*
 * Pulls cookies, path segments, query parameters and JSON bodies out of an HTTP request. Each
 * function works on its own and keeps no state; unusable paths and bodies come back as nullopt,
 * for the caller to turn into an error.
 */
#include "web/WebRequest.h"

#include <QJsonDocument>
#include <QUrl>
#include <QUrlQuery>

QByteArray CookieValue(const HttpRequest& request, const QByteArray& name) {
    for (const auto& [field, value] : request.headers) {
        if (field != "cookie") continue;
        for (const QByteArray& part : value.split(';')) {
            const QByteArray item = part.trimmed();
            if (item.startsWith(name + '=')) return item.mid(name.size() + 1);
        }
    }
    return {};
}

std::optional<QStringList> PathSegments(const QByteArray& path) {
    QStringList out;
    for (const QByteArray& raw : path.split('/')) {
        // Empty pieces drop out: "/api//map/" gives [api, map], and "/" gives an empty list.
        if (raw.isEmpty()) continue;
        const QString segment = QUrl::fromPercentEncoding(raw);
        // Tested after decoding, so "%2e%2e" is refused like "..".
        if (segment == u".." || segment == u"." || segment.contains(u'/') ||
            segment.contains(u'\\') || segment.contains(QChar(0)))
            return std::nullopt;
        out << segment;
    }
    return out;
}

QString QueryValue(const HttpRequest& request, const QString& key) {
    return QUrlQuery(QString::fromUtf8(request.query())).queryItemValue(key, QUrl::FullyDecoded);
}

std::optional<QJsonObject> JsonBody(const HttpRequest& request) {
    if (request.body.isEmpty()) return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// A prefix match on the lowercased header, so type must be given in lower case.
bool SentAs(const HttpRequest& request, QByteArrayView type) {
    return request.header("content-type")
        .value_or(QByteArray())
        .trimmed()
        .toLower()
        .startsWith(type);
}
