#pragma once

#include "survey/NetworkMap.h"
#include "survey/SurveyComparison.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class HistoryCheck;

// One stored survey's head: when and how it ran and what it found.
struct SurveySummary {
    qint64 id = 0;
    QDateTime started; // UTC
    qint64 durationMs = 0;
    bool completed = false; // false: stopped
    QString coordinatorSN;
    bool coord = false; // the coordinator's record was collected
    int routerCount = 0;
    int q1 = 0; // routers collected at the first, second and third attempt
    int q2 = 0;
    int q3 = 0;
    int asked = 0;    // nodes the survey asked: the coordinator and the routers with a number
    int answered = 0; // of them, those collected
};

// "16.12.2026 07:30:05" in local time, as lists show when a survey began.
QString SurveyTimeText(const SurveySummary& summary);

struct StoredSurvey {
    SurveySummary summary;
    MapInput input; // every node's record, the address and device tables, who did not answer
};

// The comparison of two stored surveys.
struct SurveyComparison {
    SurveySummary before;
    SurveySummary after;
    std::vector<SurveyDifference> differences;
    MapInput beforeInput; // the two surveys as stored, for drawing the comparison
    MapInput afterInput;
};

// Every finished or stopped survey, kept in one SQLite file (write-ahead log, a schema version
// for later migrations). A file that cannot be opened or is damaged is reported once and left
// as it is: the program runs on without history.
class SurveyHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int kSchemaVersion = 1;
    // Larger files are checked for damage while the program runs on.
    static constexpr qint64 kCheckInBackgroundAbove = 16 << 20;

    explicit SurveyHistory(QObject* parent = nullptr);
    ~SurveyHistory() override;

    // The database file; empty keeps no history. Opened on first use.
    void setPath(const QString& path);
    QString path() const { return path_; }
    // Where failures go, in the user's language.
    void setReporter(std::function<void(const QString&)> report) { report_ = std::move(report); }

    bool available();
    // The new survey's id; nothing when it could not be stored.
    std::optional<qint64> store(const StoredSurvey& survey);
    // Oldest first.
    QList<SurveySummary> list();
    std::optional<SurveySummary> summary(qint64 id);
    std::optional<StoredSurvey> load(qint64 id);
    bool remove(qint64 id);
    // When the latest completed survey ended, in ms since the epoch; 0 when none is stored.
    // Read from the file once, then kept as surveys are stored and removed.
    qint64 lastCompletedMs();
    // The survey stored just before this one, if any.
    std::optional<qint64> previousOf(qint64 id);
    // Differences from `before` to `after`; nothing when either is not stored.
    std::optional<SurveyComparison> compare(qint64 before, qint64 after,
                                            int threshold = kDefaultLinkQualityThreshold);

Q_SIGNALS:
    // A survey was stored (after the records file was written); its id.
    void surveyStored(qint64 id);
    void surveyRemoved(qint64 id);

private:
    bool open();
    bool createSchema();
    void fail(const QString& what, const QString& reason);
    void close();
    void checked(const QString& result);
    void useWriteAheadLog();

    QString path_;
    QString connection_;
    std::optional<qint64> lastCompletedMs_;
    std::function<void(const QString&)> report_;
    enum class State { Closed, Open, Failed } state_ = State::Closed;
    std::unique_ptr<HistoryCheck> check_;
};
