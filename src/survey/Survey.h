#pragma once

#include "base/GlobalUnit.h"
#include "survey/NetworkMap.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

class Station;

// Statistics of one survey run.
struct NetInfoStat {
    bool coord = false; // the coordinator's record was collected
    int router_count = 0;
    int router_count_q1 = 0; // routers collected at the first attempt
    int router_count_q2 = 0;
    int router_count_q3 = 0;
    QVector<bool> router_ok; // per address-table row: collected
    QString router_false_SNs;
};

// Where a run stands, for a progress bar and line.
struct SurveyProgress {
    QString sn; // the node being asked; empty between nodes
    bool coordinator = false;
    int attempt = 0; // 1 to 3
    int done = 0;    // nodes finished: collected, given up, or without a serial number
    int total = 0;   // the coordinator (when known) and the address table's rows
    qint64 elapsedMs = 0;
};
// "Роутер SN=…, попытка N · обработано X из Y · прошло M:SS": nodes collected or given up.
QString SurveyProgressText(const SurveyProgress& progress);

// The neighbourhood survey: the coordinator, then every router of the address table in passes,
// up to three attempts each; records gathered, saved and counted. It runs on the caller's
// thread and waits on nested event loops, so the window and the link keep working; it wakes
// as soon as a decoded answer changes what it waits for.
class Survey : public QObject {
    Q_OBJECT
public:
    explicit Survey(Station& station, QObject* parent = nullptr);

    // "Собрать информацию": the whole run, back when it ended. Nothing happens while another
    // guarded operation runs.
    void bAllNetInfoReqClick();
    // The same run without the question: the address table read first or not, as told (a run
    // started from elsewhere than the window, where nobody is there to answer).
    void startTold(bool readTableFirst);
    // "Остановить": the run ends at its next check.
    void BNetInfoStopClick();
    // "Прочитать": one neighbour-list request, no wait.
    void bNetInfoReqClick();
    // "Сохранить в файл": merges the last record into a file.
    void bNetInfoSaveClick();
    // Ends a run: the save, the closing line, the statistics, the idle state.
    void bNetInfoFinish(bool finish, bool print_stat, NetInfoStat Stat);

    bool running() const;
    // The run's records go to the chosen path as it is, without the dialog's default extension.
    void saveToPathAsGiven() { pathAsGiven_ = true; }
    // How the last run ended: completed, and every node collected.
    bool lastCompleted() const { return lastCompleted_; }
    bool lastAllCollected() const { return lastAllCollected_; }
    // Whether the last run's records reached the file chosen for them (true when none was).
    bool lastSaved() const { return lastSaved_; }
    SurveyProgress progress() const;
    // Records of the last run and of single reads since, by the full serial number of their
    // node, for the map.
    const std::vector<MapInput::Record>& mapRecords() const { return mapRecords_; }
    // The map's input: these records with the address and device tables.
    MapInput mapInput() const;
    // The last run's id in the survey history; nothing when it was not stored.
    std::optional<qint64> lastStoredId() const { return lastStoredId_; }

Q_SIGNALS:
    void runningChanged(bool running);
    void progressChanged(const SurveyProgress& progress);
    void recordsChanged();

private:
    std::optional<bool> readTableFirst_; // told, not asked
    enum class Outcome { Go, Stopped };
    // Nodes handled in one attempt: the coordinator, or a router of the address table.
    struct Node {
        QString sn;
        bool coordinator = false;
        int* attemptsLeft = nullptr;
    };

    Outcome run(NetInfoStat& stat);
    Outcome askNode(const Node& node, NetInfoStat& stat, int row);
    Outcome readList(const Node& node, const QString& text, NetInfoStat& stat, int row);
    Outcome waitAnswer(bool StationFields::*flag, int cycles);
    void storeRecord(const QString& sn, const QString& record);
    void errorBox(const QString& expected, const QString& received);
    void reportProgress(const Node* node);
    void takeDecodedRecord();
    void log(const QString& text);
    QString chosenSavePath();
    void storeInHistory(bool finish, const NetInfoStat& stat, int collected);

    Station& station_;
    bool pathAsGiven_ = false;
    QStringList tableSNs_;      // the address table's serial numbers as the run began
    QStringList gaveUp_;        // nodes asked in vain in the last run
    QVector<int> attemptsLeft_; // per row
    // Record key -> the node whose record holds it in this run.
    QHash<QString, QString> recordKeyOwners_;
    int coordinatorAttempts_ = 0;
    bool coordinatorKnown_ = false;
    QElapsedTimer clock_;
    QDateTime started_;
    std::optional<qint64> lastStoredId_;
    SurveyProgress progress_;
    bool lastCompleted_ = false;
    bool lastAllCollected_ = false;
    bool lastSaved_ = true;
    std::vector<MapInput::Record> mapRecords_;
};
