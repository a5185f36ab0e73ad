/*
 * Runs the configuration tab's requests as send-and-wait steps. A public operation takes the busy
 * guard and calls private steps; a step sends through Commands and then waits on the answer flag
 * that belongs to the request. The private steps do not take the guard themselves, because the
 * combined operations chain several of them under one guard and a second attempt would find it
 * taken. Several requests share the flag ans, so they must run one after another, which the guard
 * ensures between operations.
 */
#include "commands/ConfigOperations.h"

#include "commands/AnswerWait.h"
#include "commands/Commands.h"
#include "shell/Station.h"

namespace {
using F = StationFields;
using wait_period::kParametersMs;
using wait_period::kSettingsMs;

// These texts are plain UTF-8 bytes, so they pass through QString::fromUtf8 wherever they are
// used.
const char kNoName[] = "Не задано имя узла ";
const char kNoIndicatorChoice[] =
    "Невозможно записать режим генерации команд-индикаторов: не выбрано Включить или Выключить ";
const char kNoRS485Choice[] =
    "Невозможно записать режим блокирования интерфейса RS-485: не выбрано "
    "Нормальный режим или режим с блокированием ";
const char kNoCoordinator[] = "Не задан координатор";
const char kReadAllNoCoordinator[] =
    "Невозмножно прочитать режми блокирования интерфейса RS-485: Не задан координатор";
// DeviceCommands goes up to 15, but 14 and 15 read the network identifier and the channel mask,
// which have their own steps; the parameter list ends at 13.
constexpr int kParameterRows = 13;

// Sent, then waited for; nothing to wait for when nothing was sent.
bool answered(Station& station, bool sent, bool F::*flag, int periodMs, const char* timeout) {
    // The frame has already gone out when this runs, since the caller's send is evaluated as the
    // argument sent.
    return sent && WaitForAnswer(station, flag, periodMs, QString::fromUtf8(timeout));
}

// Runs the operation under the busy guard; a taken guard ends it at once.
template <typename Operation> bool guarded(Station& station, Operation operation) {
    // The guard object lives until the operation returns, so it covers the wait as well as the
    // sending.
    BusyGuard guard(station.fields());
    return guard && operation();
}
} // namespace

// A fresh object per call loses nothing: Commands holds only the station reference, and the
// request counter lives in the station's fields.
Commands ConfigOperations::commands() {
    return Commands(station_);
}

// Takes the first coordinator found in the device table; callers treat an empty result as no
// coordinator.
QString ConfigOperations::coordinatorSN() const {
    return station_.table().FindCoordinatorSN(DeviceTable::Pick::First);
}

bool ConfigOperations::aliasRead() {
    return answered(station_, commands().DeviceAlias_read(), &F::ans_DEVICE_ALIAS, kSettingsMs,
                    kTimeoutText);
}

bool ConfigOperations::aliasWrite() {
    const QString text = station_.models().config.eDevAlias();
    bool sent = true; // an empty name is said so, and the wait follows all the same
    if (text.isEmpty())
        station_.log().LogPlain(QString::fromUtf8(kNoName));
    else
        sent = commands().DeviceAlias_write(text);
    // The second condition makes an empty name a failure even if the flag becomes set during the
    // wait.
    return answered(station_, sent, &F::ans_DEVICE_ALIAS, kSettingsMs, kTimeoutText) &&
           !text.isEmpty();
}

bool ConfigOperations::interfaceRead() {
    return answered(station_, commands().ReadRSConfig(), &F::ans_RS_CONFIG, kSettingsMs,
                    kTimeoutText);
}

bool ConfigOperations::interfaceWrite() {
    return answered(station_, commands().RSConfig(), &F::ans_RS_CONFIG, kSettingsMs, kTimeoutText);
}

bool ConfigOperations::panRead() {
    // Reads go through DeviceCommands and writes through DevConfig, with the same number 14 for
    // the network identifier; the channel mask pairs them the same way under 15.
    return answered(station_, commands().DeviceCommands(14), &F::ans, kSettingsMs, kTimeoutText);
}

bool ConfigOperations::panWrite() {
    return answered(station_, commands().DevConfig(14), &F::ans, kSettingsMs, kTimeoutText);
}

bool ConfigOperations::channelsRead() {
    return answered(station_, commands().DeviceCommands(15), &F::ans, kSettingsMs, kTimeoutText);
}

bool ConfigOperations::channelsWrite() {
    return answered(station_, commands().DevConfig(15), &F::ans, kSettingsMs, kTimeoutText);
}

bool ConfigOperations::indicatorsRead() {
    return answered(station_, commands().DeviceIndControl_read(), &F::ans_DEVICE_IND_CONTROL,
                    kSettingsMs, kTimeoutTextBlank);
}

bool ConfigOperations::indicatorsWrite() {
    const int choice = station_.models().config.rgDevIND();
    // A negative choice means nothing is selected. It must be refused before the cast below, which
    // would turn -1 into a huge index.
    if (choice < 0) {
        station_.log().LogPlain(QString::fromUtf8(kNoIndicatorChoice));
        return false;
    }
    Commands c = commands();
    // The decision rests on the code of the chosen table entry, not on its position, so the order
    // of the entries does not matter.
    const bool on = LocalConfig::kDevIND[size_t(choice)].code == 0x01;
    return answered(station_, on ? c.DeviceIndControl_on() : c.DeviceIndControl_off(),
                    &F::ans_DEVICE_IND_CONTROL, kSettingsMs, kTimeoutTextBlank);
}

bool ConfigOperations::rs485Read(const QString& coordinator) {
    return answered(station_, commands().DeviceIntControl_read(coordinator),
                    &F::ans_DEVICE_INT_CONTROL, kSettingsMs, kTimeoutTextBlank);
}

// The caller must have made sure that a mode is selected, because the choice is used as an index
// unchecked. WriteRS485 and WriteAll both do so.
bool ConfigOperations::rs485Write(const QString& coordinator) {
    Commands c = commands();
    const bool normal =
        LocalConfig::kRS485[size_t(station_.models().config.rgRS485())].code == 0x01;
    // Normal mode is the on command and blocking mode the off command; the conditional evaluates
    // one branch, so a single frame is sent.
    return answered(
        station_, normal ? c.DeviceIntControl_on(coordinator) : c.DeviceIntControl_off(coordinator),
        &F::ans_DEVICE_INT_CONTROL, kSettingsMs, kTimeoutTextBlank);
}

// Rows count from 1 and the value list from 0: row 13 sends DeviceCommands 13 and, if it fails,
// writes the timeout text at index 12. Rows 0 and 14 are refused without touching the list.
bool ConfigOperations::parameterRead(int row) {
    if (row < 1 || row > kParameterRows) return false;
    if (answered(station_, commands().DeviceCommands(row), &F::ans, kParametersMs, kTimeoutText))
        return true;
    station_.models().ValList.setValue(row - 1, QString::fromUtf8(kTimeoutText));
    return false;
}

bool ConfigOperations::ReadAlias() {
    return guarded(station_, [this] { return aliasRead(); });
}

bool ConfigOperations::WriteAlias() {
    return guarded(station_, [this] { return aliasWrite(); });
}

bool ConfigOperations::ReadInterface() {
    return guarded(station_, [this] { return interfaceRead(); });
}

bool ConfigOperations::WriteInterface() {
    return guarded(station_, [this] { return interfaceWrite(); });
}

bool ConfigOperations::ReadPanID() {
    return guarded(station_, [this] { return panRead(); });
}

bool ConfigOperations::WritePanID() {
    return guarded(station_, [this] { return panWrite(); });
}

bool ConfigOperations::ReadChannels() {
    return guarded(station_, [this] { return channelsRead(); });
}

bool ConfigOperations::WriteChannels() {
    return guarded(station_, [this] { return channelsWrite(); });
}

bool ConfigOperations::ReadIndicators() {
    return guarded(station_, [this] { return indicatorsRead(); });
}

bool ConfigOperations::WriteIndicators() {
    return guarded(station_, [this] { return indicatorsWrite(); });
}

// WriteAll does not include this request, so applying is a separate operation.
bool ConfigOperations::Apply() {
    return guarded(station_, [this] {
        return answered(station_, commands().ApplyConfig(), &F::ans_APPLY_CONFIG, kSettingsMs,
                        kTimeoutTextBlank);
    });
}

bool ConfigOperations::ReadParameter(int row) {
    return guarded(station_, [this, row] { return parameterRead(row); });
}

bool ConfigOperations::ReadProcesses() {
    return guarded(station_, [this] {
        return answered(station_, commands().Device_Func_Status(), &F::ans_DEVICE_FUNC_STATUS,
                        kParametersMs, kTimeoutText);
    });
}

// The coordinator is looked up before the guard is taken, so its absence is reported even while
// another operation is running.
bool ConfigOperations::ReadRS485() {
    const QString coordinator = coordinatorSN();
    if (coordinator.isEmpty()) {
        station_.prompts().showMessage(QString::fromUtf8(kNoCoordinator));
        return false;
    }
    BusyGuard guard(station_.fields());
    return guard && rs485Read(coordinator);
}

bool ConfigOperations::WriteRS485() {
    const QString coordinator = coordinatorSN();
    if (coordinator.isEmpty()) {
        station_.prompts().showMessage(QString::fromUtf8(kNoCoordinator));
        return false;
    }
    BusyGuard guard(station_.fields());
    if (!guard) return false;
    // Checked under the guard and before rs485Write, which indexes its table with this choice.
    if (station_.models().config.rgRS485() < 0) {
        station_.log().LogPlain(QString::fromUtf8(kNoRS485Choice));
        return false;
    }
    return rs485Write(coordinator);
}

bool ConfigOperations::ReadAll() {
    BusyGuard guard(station_.fields());
    if (!guard) return false;
    // Every step runs whatever the one before it got.
    bool all = aliasRead();
    // The step stands to the left of && so that it always runs: if aliasRead returned false,
    // interfaceRead is still sent and all stays false. With the operands swapped, the first
    // failure would skip the remaining requests.
    all = interfaceRead() && all;
    all = panRead() && all;
    all = channelsRead() && all;
    all = indicatorsRead() && all;
    const QString coordinator = coordinatorSN();
    // Here the absence goes to the log instead of a prompt, and the run still reaches its closing
    // line.
    if (coordinator.isEmpty()) {
        station_.log().LogPlain(QString::fromUtf8(kReadAllNoCoordinator));
        all = false;
    } else {
        all = rs485Read(coordinator) && all;
    }
    station_.log().LogPlain(QStringLiteral("Прочитать все : завершено."));
    return all;
}

// Holds one guard across all the writes, so no other guarded operation can slip in between two
// settings. An input refused by one step lowers the result but does not stop the later ones.
bool ConfigOperations::WriteAll() {
    BusyGuard guard(station_.fields());
    if (!guard) return false;
    bool all = aliasWrite();
    all = interfaceWrite() && all;
    all = panWrite() && all;
    all = channelsWrite() && all;
    all = indicatorsWrite() && all;
    if (station_.models().config.rgRS485() < 0) {
        station_.log().LogPlain(QString::fromUtf8(kNoRS485Choice));
        // The coordinator is looked up only now, after the earlier waits, so the table's state at
        // this moment counts.
        all = false;
    } else if (const QString coordinator = coordinatorSN(); coordinator.isEmpty()) {
        station_.log().LogPlain(QString::fromUtf8(kNoCoordinator));
        all = false;
    } else {
        all = rs485Write(coordinator) && all;
    }
    station_.log().LogPlain(QStringLiteral("Записать все : завершено."));
    return all;
}

// One guard covers the whole list. Rows without an answer get the timeout text and the loop goes
// on, so a silent device costs a wait for each of the 13 rows.
bool ConfigOperations::ReadAllParameters() {
    BusyGuard guard(station_.fields());
    if (!guard) return false;
    bool all = true;
    for (int row = 1; row <= kParameterRows; ++row)
        all = parameterRead(row) && all;
    return all;
}
