#pragma once

#include "monitor/ModemStats.h"

#include <QStringList>
#include <QVariant>
#include <vector>

class DeviceTable;

// One modem's row of the statistics: its figures with its device-table address and alias.
struct StatsRow {
    ModemState state = ModemState::Normal;
    std::vector<QVariant> values; // one per column, comparable for sorting; invalid: no value
};

// The statistics as a table: the page shows it, the file save writes it.
int StatsColumnCount();
QString StatsColumnTitle(int column);
int StatsSNColumn();
int StatsStateColumn();
// Rows in the order the modems were first seen.
std::vector<StatsRow> BuildStatsRows(const ModemStats& stats, const DeviceTable& table);
// A value as the page shows it.
QString StatsCellText(int column, const QVariant& value);
// Header and rows, separated by ';', texts quoted where they need it.
QByteArray StatsCsv(const std::vector<StatsRow>& rows);
