/*
 * Surveys the network's neighbourhood data: reads the address table if wanted, asks the
 * coordinator, then the routers in passes of up to three attempts, and finally saves and stores
 * what came back. The survey runs as one call from bAllNetInfoReqClick() through run(), askNode()
 * and readList(), and its waits watch StationFields, where answers and the stop request appear.
 * Answer flags are therefore cleared before their command is sent. A stop travels up as
 * Outcome::Stopped, and bNetInfoFinish() ends both completed and stopped surveys.
 */
#include "survey/Survey.h"

#include "commands/Commands.h"
#include "devices/DeviceTexts.h"
#include "shell/Station.h"
#include "survey/NetInfoFile.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {
// Every wait of the survey counts cycles of 10 ms; the counts bound how long each may last.
constexpr int kCycleMs = 10;
// 135000 cycles of 10 ms are 1350 seconds, or 22.5 minutes; the first collection report gets about
// 5 seconds.
constexpr int kTableCycles = 135000;          // the address-table read
constexpr int kCoordinatorReportCycles = 501; // the coordinator's first collection report
constexpr int kRouterReportCycles = 500;      // a router's first collection report
constexpr int kCollectCycles = 135001;        // after 0x01, for 0x02 or 0x08
constexpr int kListCycles = 135000;           // the neighbour list
constexpr int kAttempts = 3;

// Status codes of the collection report.
constexpr int kCollecting = 0x01;
constexpr int kReady = 0x02;
// This code, kAsyncFailed and kAlreadyRunning cost the node one attempt, so it may be asked again.
// kNotInTable takes all its attempts at once.
constexpr int kSyncFailed = 0x04;
constexpr int kAsyncFailed = 0x08;
constexpr int kAlreadyRunning = 0x21;
constexpr int kNotInTable = 0x80;

const QString kQuestion = QStringLiteral("Произвести вычитку таблицы адресов из координатора?");
const QString kTextFilter = QStringLiteral("Text file (*.txt)");

// A wait's cycles, spent by sleeping until something changes or one by one without sleeping.
class CycleBudget {
public:
    // The balance is a double so that waits shorter than a millisecond still add up.
    CycleBudget(Station& station, int cycles)
        : station_(station), leftMs_(double(cycles) * kCycleMs) {}

    // Waits until done() holds or the cycles run out; whether done() holds.
    bool waitFor(const std::function<bool()>& done) {
        if (done()) return true;
        if (leftMs_ <= 0) return false;
        const double scale = station_.timeScale();
        QElapsedTimer clock;
        clock.start();
        const bool held = station_.waitUntil(done, 1, int(std::ceil(leftMs_)));
        // Clock time is turned back into survey time: at a scale of 0.1, 50 ms on the clock use up
        // 500 ms of the budget. A scale of zero empties the budget after one wait, as no elapsed
        // time could be charged.
        leftMs_ = scale > 0 ? leftMs_ - double(clock.nsecsElapsed()) / 1e6 / scale : 0;
        return held;
    }
    // For loop passes that handle a report without waiting; they must cost something too, or a
    // stream of unusable reports could keep the loop going without end.
    void spendOne() { leftMs_ -= kCycleMs; }
    bool spent() const { return leftMs_ <= 0; }

private:
    Station& station_;
    double leftMs_;
};

// " Попытка №2" and " Попытка №3" for the second and third attempts.
QString attemptSuffix(int attemptsLeft) {
    return attemptsLeft == 2   ? QStringLiteral(" Попытка №2")
           : attemptsLeft == 1 ? QStringLiteral(" Попытка №3")
                               : QString();
}
} // namespace

QString SurveyProgressText(const SurveyProgress& p) {
    const qint64 seconds = p.elapsedMs / 1000;
    // 125000 ms show as "2:05". Minutes are not turned into hours, so 3700 seconds show as
    // "61:40".
    const QString elapsed =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
    QString text;
    if (!p.sn.isEmpty())
        text = (p.coordinator ? QStringLiteral("Координатор SN=") : QStringLiteral("Роутер SN=")) +
               p.sn + QStringLiteral(", попытка %1 · ").arg(p.attempt);
    return text +
           QStringLiteral("обработано %1 из %2 · прошло %3").arg(p.done).arg(p.total).arg(elapsed);
}

Survey::Survey(Station& station, QObject* parent) : QObject(parent), station_(station) {
    // Every decoded neighbour list, asked by the survey or by "Прочитать", feeds the map.
    connect(&station_.models().netInfo.NetInfoView(), &QAbstractItemModel::modelReset, this,
            &Survey::takeDecodedRecord);
}

bool Survey::running() const {
    return station_.fields().SurveyRunning;
}

void Survey::log(const QString& text) {
    station_.LogPrint(text);
}

// A node's new record removes its older one and goes to the end, so each serial number appears
// once. When the answer carried no serial number, the record's key takes its place.
void Survey::takeDecodedRecord() {
    const StationFields& f = station_.fields();
    if (f.NetInfoRecord.isEmpty()) return;
    const QString sn = f.NetInfoSN.isEmpty() ? RecordKey(f.NetInfoRecord) : f.NetInfoSN;
    std::erase_if(mapRecords_, [&](const MapInput::Record& r) { return r.sn == sn; });
    mapRecords_.push_back({sn, f.NetInfoRecord});
    Q_EMIT recordsChanged();
}

// Takes a snapshot of the current tables with the records gathered so far, so it can be called in
// the middle of a survey. Unfilled address rows are left out, and of several coordinator rows only
// those with the last coordinator's serial number are marked.
MapInput Survey::mapInput() const {
    MapInput in;
    in.records = mapRecords_;
    in.unanswered = gaveUp_;
    const InfoTable& table = station_.models().infoTable;
    for (int i = 0; i < table.rowCount(); ++i) {
        const InfoRecord& r = table.record(i);
        if (r.filled) in.addressTable.push_back({r.sn, r.dID, r.pID});
    }
    const QString coordinator = station_.table().FindCoordinatorSN(DeviceTable::Pick::Last);
    for (const DeviceRow& row : station_.table().rows())
        in.devices.push_back({row.sn, row.alias, row.adr ? QString::number(*row.adr) : QString(),
                              row.type == device_texts::kCoordinator && row.sn == coordinator});
    return in;
}

SurveyProgress Survey::progress() const {
    SurveyProgress p = progress_;
    p.elapsedMs = clock_.isValid() ? clock_.elapsed() : 0;
    return p;
}

void Survey::reportProgress(const Node* node) {
    progress_.sn = node ? node->sn : QString();
    progress_.coordinator = node && node->coordinator;
    // Three attempts left is attempt 1, one left is attempt 3.
    progress_.attempt = node ? kAttempts + 1 - *node->attemptsLeft : 0;
    // Done means no attempts left, whether the node answered or was given up.
    progress_.done = int(std::count(attemptsLeft_.begin(), attemptsLeft_.end(), 0));
    if (coordinatorKnown_ && coordinatorAttempts_ == 0) ++progress_.done;
    progress_.total = int(attemptsLeft_.size()) + (coordinatorKnown_ ? 1 : 0);
    Q_EMIT progressChanged(progress());
}

// Answers the table question in advance. The value is reset afterwards, so that a later start by
// the button asks the user again.
void Survey::startTold(bool readTableFirst) {
    readTableFirst_ = readTableFirst;
    bAllNetInfoReqClick();
    readTableFirst_.reset();
}

void Survey::bAllNetInfoReqClick() {
    StationFields& f = station_.fields();
    // The waits below may let other events in, so a second start can arrive while this one runs;
    // it is ignored until bNetInfoFinish() clears the flag.
    if (f.zzz) return;
    f.zzz = true;
    f.NetInfoStop = false;
    f.s_list.clear();
    log(QStringLiteral("Запущена процедура сбора информации"));
    f.SurveyRunning = true;
    clock_.start();
    started_ = QDateTime::currentDateTimeUtc();
    lastStoredId_.reset();
    mapRecords_.clear();
    tableSNs_.clear();
    gaveUp_.clear();
    recordKeyOwners_.clear();
    attemptsLeft_.clear();
    coordinatorKnown_ = false;
    progress_ = {};
    Q_EMIT recordsChanged();
    Q_EMIT runningChanged(true);
    NetInfoStat stat;
    // A completed run has already called bNetInfoFinish() itself; only a stopped one is closed
    // here.
    if (run(stat) == Outcome::Stopped) bNetInfoFinish(false, true, stat);
}

Survey::Outcome Survey::run(NetInfoStat& stat) {
    StationFields& f = station_.fields();
    Commands commands(station_);
    if (readTableFirst_ ? *readTableFirst_
                        : station_.prompts().askYesNo(QStringLiteral("Вопрос"), kQuestion)) {
        // Cleared first, so an answer from an earlier read cannot end the wait.
        f.InfoTableComplete = false;
        commands.InfoTableRec();
        if (waitAnswer(&StationFields::InfoTableComplete, kTableCycles) == Outcome::Stopped)
            return Outcome::Stopped;
        // A missing table answer does not end the survey; it goes on with the rows the table
        // holds.
        if (!f.InfoTableComplete) station_.log().LogPlain(QStringLiteral("истек таймаут "));
    }

    const InfoTable& table = station_.models().infoTable;
    // The copy fixes the row numbers for the whole survey: tableSNs_, attemptsLeft_ and
    // stat.router_ok share one index, even if the table changes meanwhile.
    for (int i = 0; i < table.rowCount(); ++i)
        tableSNs_.append(table.record(i).sn);
    stat.router_count = int(tableSNs_.size());
    stat.router_ok.fill(false, stat.router_count);
    attemptsLeft_.fill(kAttempts, stat.router_count);

    const QString coordinatorSN = station_.table().FindCoordinatorSN(DeviceTable::Pick::Last);
    coordinatorKnown_ = !coordinatorSN.isEmpty();
    coordinatorAttempts_ = kAttempts;
    reportProgress(nullptr);
    if (!coordinatorKnown_) {
        log(QStringLiteral(" Не задан координатор"));
    } else {
        const Node node{coordinatorSN, true, &coordinatorAttempts_};
        // askNode() lowers the count through the node's pointer, which is what ends this loop. The
        // coordinator uses up its attempts before the first router is asked.
        while (coordinatorAttempts_ >= 1 && coordinatorAttempts_ <= kAttempts)
            if (askNode(node, stat, -1) == Outcome::Stopped) return Outcome::Stopped;
    }

    // Catches a stop that came together with an answer: the waits let the answer win and return
    // Go.
    if (f.NetInfoStop) return Outcome::Stopped;
    if (stat.router_count == 0) log(QStringLiteral("Нет данных в таблице адресов"));
    // Passes: every router's first attempt before any router's second.
    const auto pending = [this] {
        return std::any_of(attemptsLeft_.begin(), attemptsLeft_.end(),
                           [](int left) { return left > 0; });
    };
    // If router A keeps failing and B answers at once, the order is A, B, A, A.
    while (pending())
        for (int row = 0; row < stat.router_count; ++row) {
            // askNode() changes the count through this reference, so attemptsLeft_ must not be
            // resized during the passes.
            int& left = attemptsLeft_[row];
            if (left < 1 || left > kAttempts) continue;
            if (tableSNs_[row].isEmpty()) {
                // A row without a serial number cannot be asked. Setting it to 0 lets pending()
                // end and counts the row as done.
                left = 0;
                continue;
            }
            if (askNode({tableSNs_[row], false, &left}, stat, row) == Outcome::Stopped)
                return Outcome::Stopped;
        }

    // running() is thus already false while the save dialog is open, but zzz still blocks a new
    // start.
    f.SurveyRunning = false;
    bNetInfoFinish(true, true, stat);
    return Outcome::Go;
}

// The table and list waits: they end on the answer, on a rejection (cleared) or on the stop.
Survey::Outcome Survey::waitAnswer(bool StationFields::*flag, int cycles) {
    StationFields& f = station_.fields();
    CycleBudget budget(station_, cycles);
    budget.waitFor([&f, flag] { return f.CommandRejected || f.*flag || f.NetInfoStop; });
    // A rejection is used up here, so that it cannot end the next wait. It returns Go just as an
    // answer or a timeout does; the caller tells them apart by the flag.
    if (f.CommandRejected)
        f.CommandRejected = false;
    else if (!(f.*flag) && f.NetInfoStop)
        return Outcome::Stopped;
    return Outcome::Go;
}

// One attempt: the collection command, its reports, and the list when it is ready.
Survey::Outcome Survey::askNode(const Node& node, NetInfoStat& stat, int row) {
    StationFields& f = station_.fields();
    int& left = *node.attemptsLeft;
    // Kept to see at the end whether any branch has charged this attempt.
    const int before = left;
    reportProgress(&node);
    log((node.coordinator ? QStringLiteral("Сбор данных о сетевом окружении координатора SN=")
                          : QStringLiteral("Сбор данных о сетевом окружении роутера SN=")) +
        node.sn + attemptSuffix(left));
    // Without the reset, the previous node's status would be taken for this node's first report.
    f.DeviceStateStatus = 0;
    if (!node.coordinator) f.DeviceStateSN.clear();
    Commands(station_).Device_State(node.sn);

    // A router's report naming another node is shown and dropped; the coordinator's is not
    // looked at.
    const auto foreign = [&] {
        if (node.coordinator || f.DeviceStateSN == node.sn) return false;
        errorBox(node.sn, f.DeviceStateSN);
        return true;
    };
    const QString listText = node.coordinator
                                 ? QStringLiteral("Данные о сетевом окружении координатора SN=")
                                 : QStringLiteral("Данные о сетевом окружении роутера SN=");
    CycleBudget budget(station_, node.coordinator ? kCoordinatorReportCycles : kRouterReportCycles);
    while (!budget.spent()) {
        const int status = f.DeviceStateStatus;
        if (status == kAsyncFailed || status == kSyncFailed || status == kAlreadyRunning) {
            --left;
            break;
        }
        if (status == kNotInTable) {
            left = 0;
            break;
        }
        if (status == kReady) {
            if (foreign()) {
                // Back to 0, so the dropped report is not handled again and the node's own report
                // shows up as a change.
                f.DeviceStateStatus = 0;
                budget.spendOne();
                continue;
            }
            const QString text =
                node.coordinator ? QStringLiteral("Данные о сетевом окружении координатора SN = ")
                                 : listText;
            if (readList(node, text, stat, row) == Outcome::Stopped) return Outcome::Stopped;
            break;
        }
        if (status == kCollecting) {
            if (!node.coordinator && f.DeviceStateSN != node.sn) errorBox(node.sn, f.DeviceStateSN);
            // The short budget covers just the first report. Once collection has begun, the node
            // gets a new one of about 22.5 minutes.
            CycleBudget collect(station_, kCollectCycles);
            while (!collect.spent()) {
                const int now = f.DeviceStateStatus;
                if (now == kReady) {
                    if (foreign()) {
                        f.DeviceStateStatus = 0;
                        collect.spendOne();
                        continue;
                    }
                    if (readList(node, listText, stat, row) == Outcome::Stopped)
                        return Outcome::Stopped;
                    break;
                }
                if (now == kAsyncFailed) {
                    --left;
                    break;
                }
                // Only success or an asynchronous failure ends this wait; other codes that arrive
                // meanwhile are passed over.
                collect.waitFor([&f] {
                    return f.DeviceStateStatus == kReady || f.DeviceStateStatus == kAsyncFailed ||
                           f.NetInfoStop;
                });
                // A result that arrived together with the stop is still processed.
                if (f.NetInfoStop && f.DeviceStateStatus != kReady &&
                    f.DeviceStateStatus != kAsyncFailed)
                    return Outcome::Stopped;
            }
            break;
        }
        // Waits for a change from the status just examined, so 0 or a code without a branch above
        // does not spin the loop.
        budget.waitFor([&f, status] { return f.DeviceStateStatus != status || f.NetInfoStop; });
        if (f.NetInfoStop && f.DeviceStateStatus == status) return Outcome::Stopped;
    }
    // No decision within the cycles uses the attempt. (A wait after 0x01 that runs out, or a
    // code the table does not know, would otherwise ask the same node again forever.)
    if (left == before) --left;
    // The coordinator is asked with row -1, so router_ok may be indexed for routers only.
    const bool collected = node.coordinator ? stat.coord : stat.router_ok[row];
    if (left == 0 && !collected) gaveUp_.append(node.sn);
    reportProgress(nullptr);
    return Outcome::Go;
}

Survey::Outcome Survey::readList(const Node& node, const QString& text, NetInfoStat& stat,
                                 int row) {
    StationFields& f = station_.fields();
    int& left = *node.attemptsLeft;
    log(text + node.sn + QStringLiteral(" :  были успешно собраны"));
    f.NetInfoReceived = false;
    if (!node.coordinator) f.NetInfoSN.clear();
    Commands(station_).NetInfoReq();
    if (waitAnswer(&StationFields::NetInfoReceived, kListCycles) == Outcome::Stopped)
        return Outcome::Stopped;
    if (!f.NetInfoReceived) {
        // A timeout and a rejection both cost an attempt; with attempts left, the node goes
        // through the whole collection again.
        --left;
        return Outcome::Go;
    }
    if (node.coordinator) {
        // The coordinator is not asked again even if its record is empty. stat.coord then stays
        // false, and askNode() adds it to the nodes given up.
        left = 0;
        if (!f.NetInfoRecord.isEmpty()) {
            stat.coord = true;
            storeRecord(node.sn, f.NetInfoRecord);
        }
        return Outcome::Go;
    }
    if (f.NetInfoSN != node.sn) errorBox(node.sn, f.NetInfoSN);
    // Must come before left is zeroed: 3 left means the first attempt succeeded, 1 left the third.
    if (left == 3) ++stat.router_count_q1;
    if (left == 2) ++stat.router_count_q2;
    if (left == 1) ++stat.router_count_q3;
    stat.router_ok[row] = true;
    left = 0;
    if (!f.NetInfoRecord.isEmpty()) storeRecord(node.sn, f.NetInfoRecord);
    return Outcome::Go;
}

void Survey::storeRecord(const QString& sn, const QString& record) {
    // The file keeps one line per key; a second node with the same key replaces the first.
    const QString key = RecordKey(record);
    const QString owner = recordKeyOwners_.value(key);
    // The same node storing its record again is no clash; the message is for two serial numbers
    // that share a key.
    if (!owner.isEmpty() && owner != sn)
        log(QStringLiteral("Узлы SN=%1 и SN=%2 имеют одинаковый ключ записи %3: в файле остается "
                           "запись SN=%2")
                .arg(owner, sn, key));
    recordKeyOwners_.insert(key, sn);
    StoreRecord(station_.fields().s_list, record);
}

void Survey::errorBox(const QString& expected, const QString& received) {
    station_.prompts().showError(QStringLiteral("Ошибка"),
                                 QStringLiteral("Ожидался ответ от SN=") + expected +
                                     QStringLiteral(",а пришел от SN=") + received);
}

void Survey::bNetInfoFinish(bool finish, bool print_stat, NetInfoStat Stat) {
    StationFields& f = station_.fields();
    // Stays true when there is nothing to save or the user cancels the dialog; only a failed write
    // makes it false.
    lastSaved_ = true;
    if (!f.s_list.isEmpty()) {
        const QString path = chosenSavePath();
        QString error;
        lastSaved_ = path.isEmpty() || WriteRecordFile(path, f.s_list, &error);
        if (!lastSaved_) station_.prompts().showMessage(error);
    }
    log(finish ? QStringLiteral("Процедура сбора информации завершена")
               : QStringLiteral("Принудительная остановка"));
    int collected = 0;
    if (print_stat) {
        QString missing;
        for (int row = 0; row < Stat.router_count; ++row) {
            // value() gives false for a row outside the list instead of failing, so a short
            // router_ok counts as not collected.
            if (Stat.router_ok.value(row))
                ++collected;
            else
                missing += QStringLiteral(" SN=") + tableSNs_.value(row);
        }
        log(QStringLiteral("Статистика:"));
        log(Stat.coord ? QStringLiteral("Координатор был опрошен")
                       : QStringLiteral("Координатор не был опрошен"));
        log(QStringLiteral("Опросу подлежало ") + QString::number(Stat.router_count));
        if (Stat.router_count > 0) {
            log(QStringLiteral("Опрошено  ") + QString::number(collected));
            if (Stat.router_count_q1 > 0)
                log(QStringLiteral(" С первой попытки ") + QString::number(Stat.router_count_q1));
            if (Stat.router_count_q2 > 0)
                log(QStringLiteral(" Со второй попытки ") + QString::number(Stat.router_count_q2));
            if (Stat.router_count_q3 > 0)
                log(QStringLiteral(" С третьей потыки ") + QString::number(Stat.router_count_q3));
            if (!missing.isEmpty()) log(QStringLiteral(" Не опрошены узлы : ") + missing);
        }
    }
    lastCompleted_ = finish;
    // Needs a completed survey, the coordinator's record and all table rows; a row without a
    // serial number is never collected and keeps this false.
    lastAllCollected_ = finish && Stat.coord && collected == Stat.router_count;
    storeInHistory(finish, Stat, collected);
    f.s_list.clear();
    f.SurveyRunning = false;
    reportProgress(nullptr);
    Q_EMIT runningChanged(false);
    // Cleared last, so a slot that runs during runningChanged() and tries to start a new survey is
    // turned away while this one is still closing.
    f.zzz = false;
}

void Survey::storeInHistory(bool finish, const NetInfoStat& stat, int collected) {
    StoredSurvey stored;
    SurveySummary& s = stored.summary;
    s.started = started_;
    s.durationMs = clock_.elapsed();
    s.completed = finish;
    s.coordinatorSN = station_.table().FindCoordinatorSN(DeviceTable::Pick::Last);
    s.coord = stat.coord;
    s.routerCount = stat.router_count;
    s.q1 = stat.router_count_q1;
    s.q2 = stat.router_count_q2;
    s.q3 = stat.router_count_q3;
    // Unlike routerCount, this leaves out rows without a serial number: 10 rows, two of them
    // empty, and a known coordinator give a routerCount of 10 but 9 asked.
    s.asked = (coordinatorKnown_ ? 1 : 0) +
              int(std::count_if(tableSNs_.begin(), tableSNs_.end(),
                                [](const QString& sn) { return !sn.isEmpty(); }));
    s.answered = (stat.coord ? 1 : 0) + collected;
    stored.input = mapInput();
    lastStoredId_ = station_.history().store(stored);
}

void Survey::BNetInfoStopClick() {
    // The flag alone would be noticed only when a wait next checks its condition; waking the waits
    // makes them look now. The next survey's start clears it.
    station_.fields().NetInfoStop = true;
    station_.wakeWaits();
}

void Survey::bNetInfoReqClick() {
    Commands(station_).NetInfoReq();
}

// An empty result means the dialog was cancelled, and both callers then write nothing.
QString Survey::chosenSavePath() {
    const QString chosen = station_.prompts().saveFileName(kTextFilter);
    return pathAsGiven_ ? chosen : WithTextSuffix(chosen);
}

// Saves the latest decoded record alone and keeps the file's other lines, whereas the survey's own
// save replaces the whole file.
void Survey::bNetInfoSaveClick() {
    const QString record = station_.fields().NetInfoRecord;
    if (record.isEmpty()) {
        station_.prompts().showMessage(QStringLiteral("Нет данных"));
        return;
    }
    const QString path = chosenSavePath();
    QString error;
    if (!path.isEmpty() && !MergeRecordIntoFile(path, record, &error))
        station_.prompts().showMessage(error);
}
