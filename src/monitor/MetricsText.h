#pragma once

#include "link/LinkState.h"
#include "monitor/ModemStats.h"

#include <QByteArray>
#include <vector>

class DeviceTable;

// One listener's connection figures.
struct ServerFigures {
    const char* server; // "primary", "secondary", "modbus", "metrics"
    int port = 0;
    qint64 open = 0;
    qint64 accepted = 0;
};

// A count of refused connections with its cause.
struct RefusalFigures {
    const char* server;
    const char* cause; // "not_allowed", "limit"
    quint64 count = 0;
};

struct MetricsSources {
    const ModemStats& stats;
    const DeviceTable& table;
    const LinkCounters& link;
    std::vector<ServerFigures> servers;
    std::vector<RefusalFigures> refusals;
    bool linkUp = false;     // the link started and its port or connection open
    qint64 lastSurveyMs = 0; // when the latest completed survey ended; 0: none stored
};

// The figures in the Prometheus text exposition format (version 0.0.4).
QByteArray RenderMetrics(const MetricsSources& sources);

// Pieces of the format, for other parts that add figures: a label value with its escapes; the
// HELP and TYPE lines of a family; one sample, name{labels,more} value.
void EscapeLabelValue(QByteArray& out, const QString& value);
void MetricsHeader(QByteArray& out, const char* name, const char* type, const char* help);
void MetricsSample(QByteArray& out, const char* name, const QByteArray& labels, double value,
                   const QByteArray& more = {});
