#pragma once

#include "survey/NetworkMap.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// Links whose quality moved by more than this are reported unless the settings say otherwise.
inline constexpr int kDefaultLinkQualityThreshold = 30;

// What changed between two surveys, in the order a table lists them.
enum class DifferenceKind {
    Appeared,         // a node the earlier survey did not know
    Disappeared,      // a node the later survey does not know
    StoppedAnswering, // answered before, did not answer now
    ParentChanged,
    HopsChanged,
    LinkAppeared,
    LinkLost,
    LinkQualityChanged,
};
inline constexpr int kDifferenceKindCount = 8;

// "новый узел", "сменился родитель", ...
QString DifferenceKindText(DifferenceKind kind);

// One difference: the node (for links, one end and the other), the old and the new value as
// text ("—" for none).
struct SurveyDifference {
    DifferenceKind kind = DifferenceKind::Appeared;
    QString node;
    QString other;
    QString before;
    QString after;
};

// Every difference from `before` to `after`, sorted by kind, then node, then other node. Nodes
// are told apart by their full serial numbers, as the map names them.
std::vector<SurveyDifference> CompareSurveys(const MapInput& before, const MapInput& after,
                                             int threshold = kDefaultLinkQualityThreshold);

// The later survey's map input with the nodes it lost added as unanswered, so a drawing of the
// comparison shows them too.
MapInput ComparisonInput(const MapInput& before, const MapInput& after);

// What a drawing of the comparison adds to the later survey's map: node indices of that map.
struct MapOverlay {
    std::vector<std::pair<int, int>> lostLinks;
    std::vector<std::pair<int, int>> newLinks;
    std::vector<std::pair<int, int>> formerParents; // node, its parent in the earlier survey
    std::vector<int> crossed;                       // stopped answering or gone
    std::vector<int> changed;                       // any difference names the node
};
MapOverlay OverlayFor(const NetworkMap& map, const std::vector<SurveyDifference>& differences);

// The differences as text lines for a terminal: a header, then one line each.
QStringList DifferenceLines(const std::vector<SurveyDifference>& differences);

// UTF-8 with a byte-order mark and a header line, as spreadsheet programs read it. False with a
// reason in the user's language.
bool WriteDifferencesCsv(const QString& path, const std::vector<SurveyDifference>& differences,
                         QString* error);
