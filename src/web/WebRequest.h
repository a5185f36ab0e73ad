#pragma once

#include "http/HttpRequest.h"

#include <QJsonObject>
#include <QStringList>
#include <optional>

// What the web interface reads from a request; none of these look past the bytes given.

// The value of the cookie of that name, or empty.
QByteArray CookieValue(const HttpRequest& request, const QByteArray& name);
// The path's segments, percent-decoded; nothing when one would climb ("..", "."), or holds a
// slash, a backslash or a NUL once decoded.
std::optional<QStringList> PathSegments(const QByteArray& path);
// A query parameter, decoded; empty when absent.
QString QueryValue(const HttpRequest& request, const QString& key);
// The body as a JSON object (an empty body is an empty object); nothing when it is not one.
std::optional<QJsonObject> JsonBody(const HttpRequest& request);
// Whether the body was sent as this media type (its parameters aside).
bool SentAs(const HttpRequest& request, QByteArrayView type);
