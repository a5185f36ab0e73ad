#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <optional>

// Reads one stream of the root storage of an OLE2 compound file, checking every sector
// number, chain and size against the bytes given. The first of the names found is read.
// On failure: nothing, and the reason in Russian in *reason.
std::optional<QByteArray> ReadCompoundStream(QByteArrayView file, const QStringList& names,
                                             QString* reason);
