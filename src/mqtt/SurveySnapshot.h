#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class NetworkMap;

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

// One difference from the survey before: a node that came or went, a link that came, went or
// changed its quality, a node that changed its parent. `nodes` names the serial numbers
// involved; `before` and `after` are the old and new values as text (empty where none).
struct SurveyDifference {
    QString kind; // e.g. "node_added", "link_quality"
    QStringList nodes;
    QString before;
    QString after;
};

SurveySnapshot SnapshotOf(const NetworkMap& map, qint64 finishedAt, bool completed);

// The payload of <prefix>/survey/latest; "differences" only when given.
QByteArray SurveyPayload(const QString& site, const SurveySnapshot& survey,
                         const QList<SurveyDifference>* differences);
