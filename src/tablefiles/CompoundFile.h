#pragma once

#include <QByteArray>
#include <QString>

// An OLE2 compound file (version 3, 512-byte sectors) holding one stream under the root
// storage: the container of Excel 97-2003 workbooks. Streams shorter than 4096 bytes are padded
// with zeros to that size, so that no mini stream is needed.
QByteArray CompoundFileWithStream(const QString& name, QByteArray stream);
