#include "shell/runs/NetworkRuns.h"

#include "commands/AddressTableOperations.h"
#include "commands/Commands.h"
#include "commands/ConfirmationWait.h"
#include "commands/NetworkOperations.h"
#include "link/ModemAddress.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/RunOperations.h"

namespace {
constexpr int kDone = 0;
constexpr int kFailed = 1;

constexpr int kSyncOk = 0x01;
constexpr int kAsyncOk = 0x02;

// The confirmations and what they report. The router commands are first taken on (a
// synchronous success) and then end asynchronously.
const ConfirmationRule kNetStartRule{TState::cNET_START_CONFIRM, 0, {0x01, 0x02, 0x04, 0x08, 0x10}};
const ConfirmationRule kRestartRule{TState::cCOORD_RESTART_CONFIRM, 0, {0x01}};
const ConfirmationRule kBridgeOnRule{TState::cBRIDGE_MODE_CONFIRM, 0, {0x01}};
const ConfirmationRule kBridgeOffRule{TState::cBRIDGE_MODE_CONFIRM, 0, {0x02}};
const ConfirmationRule kLeaveRule{TState::cNET_LEAVE_CONFIRM, 10, {kAsyncOk}, kSyncOk, 0};
const ConfirmationRule kSearchRule{TState::cDEVICE_SEARCH_CONFIRM, 1, {kAsyncOk}, kSyncOk, 0};

// Sends with `send` and waits for the rule's outcome; the decoder's own line has told it.
template <typename Send>
int sendAndConfirm(Station& station, const ConfirmationRule& rule, Send send) {
    ConfirmationWatch watch(station, rule);
    watch.expectNumber(station.fields().devconfHandle); // the number the command will take
    if (!send()) {
        PrintRunLine(QStringLiteral("Команда не отправлена"));
        return kFailed;
    }
    switch (watch.wait()) {
    case Confirmation::Success:
        PrintRunLine(QStringLiteral("Команда выполнена"));
        return kDone;
    case Confirmation::Failure:
        PrintRunLine(QStringLiteral("Команда не выполнена"));
        return kFailed;
    case Confirmation::Accepted:
        PrintRunLine(QStringLiteral("Команда принята координатором, окончательного ответа нет"));
        return kFailed;
    case Confirmation::NoAnswer:
        break;
    }
    PrintRunLine(QStringLiteral("Нет ответа координатора"));
    return kFailed;
}

// The router named on the command line, with its device-table row when it has one.
OperationTarget routerBySN(Station& station, const QString& sn) {
    return {sn, {}, station.table().FindRowBySN(sn)};
}

OperationTarget routerByMac(Station& station, const QString& mac) {
    const QString digits =
        QString::fromLatin1(EightBytesFromText(mac).value_or(QByteArray()).toHex().toUpper());
    OperationTarget target{{}, digits, -1};
    const DeviceTable& table = station.table();
    for (int r = 0; r < table.rowCount() && target.row < 0; ++r)
        if (MacDigitsFromText(table.row(r).mac).compare(digits, Qt::CaseInsensitive) == 0)
            target.row = r;
    return target;
}
} // namespace

int RunAddressTable(Station& station, const CommandLine& line) {
    const bool complete = ReadWholeAddressTable(station);
    const QStringList& lines = station.fields().AddressTableLines;
    const QString out = line.networkRun.out;
    if (complete || !lines.isEmpty()) { // an empty table gives an empty file
        QString error;
        if (!WriteLines(out, lines, &error)) {
            PrintRunLine(error);
            return kFailed;
        }
    }
    if (!complete) {
        PrintRunLine(QStringLiteral("Таблица адресов получена не полностью"));
        return kFailed;
    }
    PrintRunLine(QStringLiteral("Таблица адресов записана в %1: строк %2")
                     .arg(out)
                     .arg(station.models().infoTable.rowCount()));
    return kDone;
}

int RunNetStart(Station& station, const CommandLine& line) {
    return sendAndConfirm(station, kNetStartRule,
                          [&] { return Commands(station).NetStart(line.networkRun.autoStart); });
}

int RunRestart(Station& station, const CommandLine& line) {
    return sendAndConfirm(station, kRestartRule, [&] {
        return CoordinatorRestart(station, line.networkRun.keepState.value_or(true));
    });
}

int RunBridgeOn(Station& station, const CommandLine& line) {
    return sendAndConfirm(station, kBridgeOnRule, [&] {
        return BridgeModeOn(station, routerBySN(station, line.networkRun.target));
    });
}

int RunBridgeOff(Station& station, const CommandLine&) {
    return sendAndConfirm(station, kBridgeOffRule, [&] { return BridgeModeOff(station); });
}

int RunLeave(Station& station, const CommandLine& line) {
    return sendAndConfirm(station, kLeaveRule, [&] {
        return ExcludeRouter(station, routerBySN(station, line.networkRun.target));
    });
}

int RunSearch(Station& station, const CommandLine& line) {
    return sendAndConfirm(station, kSearchRule, [&] {
        if (SearchRouter(station, routerByMac(station, line.networkRun.target))) return true;
        PrintRunLine(station.indicators().text(QStringLiteral("lMAC"))); // what the builder found
        return false;
    });
}
