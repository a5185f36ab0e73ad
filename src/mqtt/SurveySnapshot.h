#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class NetworkMap;
struct SurveyDifference;

// A finished survey as it is published: its nodes and the links between them.
struct SurveySnapshot {
    struct Node {
        QString sn;
        QString alias;
        QString address; // meter address, empty when unset
        bool coordinator = false;
        bool answered = false; // the node's record is there
        int hop = -1;          // -1: no way to the coordinator is known
        QString parent;        // serial number of its parent, empty for none
        int networkId = -1;
    };
    struct Link {
        QString a; // serial numbers
        QString b;
        int linkQuality = 0;
        bool parentLink = false;
    };
    qint64 finishedAt = 0;  // ms since the epoch
    bool completed = false; // the run was not stopped
    std::vector<Node> nodes;
    std::vector<Link> links;
};

SurveySnapshot SnapshotOf(const NetworkMap& map, qint64 finishedAt, bool completed);

// The payload of <prefix>/survey/latest; "differences" (from the survey history's comparison
// with the survey before) only when given.
QByteArray SurveyPayload(const QString& site, const SurveySnapshot& survey,
                         const std::vector<SurveyDifference>* differences);
