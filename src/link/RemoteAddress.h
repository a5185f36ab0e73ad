#pragma once

#include <QString>
#include <optional>

// The coordinator behind a serial device server: tcp://HOST:PORT (the line's bytes as they
// are) or rfc2217://HOST:PORT (telnet with COM port control).
struct RemoteAddress {
    enum class Kind { Raw, Rfc2217 };
    Kind kind = Kind::Raw;
    QString host;
    quint16 port = 0;
    QString text() const;
};

// Whether the port setting names a TCP address rather than a local port.
bool IsRemotePortSetting(const QString& setting);
// The address the setting names; nullopt with `error` set when it names one badly.
std::optional<RemoteAddress> ParseRemoteAddress(const QString& setting, QString* error);
