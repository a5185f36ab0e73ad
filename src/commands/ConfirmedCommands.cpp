/*
 * Sends network commands and waits for the coordinator's confirmation, turning the result into a
 * success flag and a Russian sentence. The public commands pair a confirmation rule with a send
 * lambda and hand both to sendAndConfirm, which blocks in the watch until an outcome or no answer.
 * The sending itself is left to Commands and to the operations that also keep the device-table row
 * markers. The two lookup functions build the target those operations take, from a serial number
 * or from a MAC.
 */
#include "commands/ConfirmedCommands.h"

#include "commands/Commands.h"
#include "commands/ConfirmationWait.h"
#include "link/ModemAddress.h"
#include "shell/Station.h"

namespace {
constexpr int kSyncOk = 0x01;
constexpr int kAsyncOk = 0x02;

// The confirmations and what they report. The router commands are first taken on (a
// synchronous success) and then end asynchronously.
const ConfirmationRule kNetStartRule{TState::cNET_START_CONFIRM, 0, {0x01, 0x02, 0x04, 0x08, 0x10}};
const ConfirmationRule kRestartRule{TState::cCOORD_RESTART_CONFIRM, 0, {0x01}};
// Switching the bridge on and off is confirmed under the same state, so the reported code alone
// separates the two: 0x01 fits this rule, 0x02 the next one.
const ConfirmationRule kBridgeOnRule{TState::cBRIDGE_MODE_CONFIRM, 0, {0x01}};
const ConfirmationRule kBridgeOffRule{TState::cBRIDGE_MODE_CONFIRM, 0, {0x02}};
const ConfirmationRule kLeaveRule{TState::cNET_LEAVE_CONFIRM, 10, {kAsyncOk}, kSyncOk, 0};
const ConfirmationRule kSearchRule{TState::cDEVICE_SEARCH_CONFIRM, 1, {kAsyncOk}, kSyncOk, 0};

// Sends with `send` and waits for the rule's outcome; the decoder's own line has told it.
template <typename Send>
CommandOutcome sendAndConfirm(Station& station, const ConfirmationRule& rule, Send send) {
    // The watch is set up and given its number before send() runs. The handle has to be read at
    // this point, while it is still the one the coming command will use.
    ConfirmationWatch watch(station, rule);
    watch.expectNumber(station.fields().devconfHandle); // the number the command will take
    // A refused send returns at once, because there is no confirmation to wait for.
    if (!send()) return {false, QStringLiteral("Команда не отправлена")};
    switch (watch.wait()) {
    case Confirmation::Success:
        return {true, QStringLiteral("Команда выполнена")};
    case Confirmation::Failure:
        return {false, QStringLiteral("Команда не выполнена")};
    // Reported as not ok: the coordinator took the command on, but whether the router carried it
    // out is unknown.
    case Confirmation::Accepted:
        return {false, QStringLiteral("Команда принята координатором, окончательного ответа нет")};
    // Leaves the switch for the common return below, which also gives the function a result for a
    // value outside the four cases.
    case Confirmation::NoAnswer:
        break;
    }
    return {false, QStringLiteral("Нет ответа координатора")};
}

} // namespace

// The MAC digits stay empty, so this target suits operations that address by serial number;
// SearchRouter needs the digits that RouterByMac supplies.
OperationTarget RouterBySN(Station& station, const QString& sn) {
    return {sn, {}, station.table().FindRowBySN(sn)};
}

OperationTarget RouterByMac(Station& station, const QString& mac) {
    // Text that does not convert to eight bytes leaves the digits empty. Both accepted spellings
    // end up alike: "0x 00 11 22 33 44 55 66 77" becomes "0011223344556677".
    const QString digits =
        QString::fromLatin1(EightBytesFromText(mac).value_or(QByteArray()).toHex().toUpper());
    OperationTarget target{{}, digits, -1};
    const DeviceTable& table = station.table();
    // The loop ends at the first row that matches, since target.row is then no longer negative.
    for (int r = 0; r < table.rowCount() && target.row < 0; ++r)
        if (MacDigitsFromText(table.row(r).mac).compare(digits, Qt::CaseInsensitive) == 0)
            target.row = r;
    return target;
}

CommandOutcome NetStartConfirmed(Station& station, bool autoStart) {
    return sendAndConfirm(station, kNetStartRule,
                          [&] { return Commands(station).NetStart(autoStart); });
}

CommandOutcome RestartConfirmed(Station& station, bool keepState) {
    return sendAndConfirm(station, kRestartRule,
                          [&] { return CoordinatorRestart(station, keepState); });
}

CommandOutcome BridgeOnConfirmed(Station& station, const OperationTarget& router) {
    return sendAndConfirm(station, kBridgeOnRule, [&] { return BridgeModeOn(station, router); });
}

CommandOutcome BridgeOffConfirmed(Station& station) {
    return sendAndConfirm(station, kBridgeOffRule, [&] { return BridgeModeOff(station); });
}

CommandOutcome LeaveConfirmed(Station& station, const OperationTarget& router) {
    return sendAndConfirm(station, kLeaveRule, [&] { return ExcludeRouter(station, router); });
}

CommandOutcome SearchConfirmed(Station& station, const OperationTarget& router) {
    // The literal compared below must stay identical to the one sendAndConfirm returns for a
    // refused send, because that text is how the refusal is recognised. The lMAC text then goes on
    // a line of its own above it.
    CommandOutcome outcome =
        sendAndConfirm(station, kSearchRule, [&] { return SearchRouter(station, router); });
    // What the builder found wrong in the MAC comes first.
    if (outcome.text == u"Команда не отправлена")
        outcome.text.prepend(station.indicators().text(QStringLiteral("lMAC")) + u'\n');
    return outcome;
}
