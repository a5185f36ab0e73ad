#pragma once

#include "base/TState.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

class Message;
struct ModemFigures;
struct HealthSettings;

// Every payload carries this schema version; a change that breaks readers raises it.
inline constexpr int kMqttSchema = 1;

// {"schema", "site", "time"}: the start of every payload; time in UTC, ISO 8601 with ms.
QJsonObject PayloadHead(const QString& site, qint64 msSinceEpoch);
QByteArray Compact(const QJsonObject& payload);

// "online" or "offline"; without a time (0) for the last will, whose time is the broker's.
QByteArray StatusPayload(const QString& site, bool online, qint64 msSinceEpoch);

// A network event or a confirmation of a network operation, with the serial number it names;
// nothing for kinds that are not network events (router data, answers, data confirmations).
std::optional<QByteArray> EventPayload(const QString& site, TState kind, const Message& msg,
                                       qint64 msSinceEpoch);

// A modem's health from the statistics, with its state text ("норма", "нестабилен",
// "не отвечает") and code.
QByteArray MeterPayload(const QString& site, const ModemFigures& m, const HealthSettings& health,
                        qint64 msSinceEpoch);

enum class LinkPhase { Open, WaitingForPort, Closed };
// The coordinator link's state: "open", "waiting_for_port" or "closed", with the status bar's
// words.
QByteArray LinkPayload(const QString& site, LinkPhase phase, const QString& text,
                       qint64 msSinceEpoch);
