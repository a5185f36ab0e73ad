/*
 * Runs a firmware update from the command line, turning the procedure's signals into lines on
 * standard output and its result into an exit code. Both signals are connected before the first
 * step that talks to the modem, so its log is printed from the start.
 */
#include "shell/runs/RunFlash.h"

#include "firmware/BootloaderProcedure.h"
#include "shell/CommandLine.h"
#include "shell/runs/RunOperations.h"

#include <QElapsedTimer>

namespace {
constexpr qint64 kProgressEveryMs = 1000;
} // namespace

int RunFlash(Station& station, const CommandLine& line) {
    BootloaderProcedure procedure(station);
    procedure.chooseFile(line.firmware);
    procedure.setLeaveAdvice(QStringLiteral(
        "Если обновление не удастся, модем останется в режиме обновления ПО: повторите "
        "--run flash без --enter-bootloader."));
    QObject::connect(&procedure, &BootloaderProcedure::lineAdded, &procedure, PrintRunLine);
    QElapsedTimer sincePrinted;
    QObject::connect(&procedure, &BootloaderProcedure::progressChanged, &procedure, [&] {
        const auto& p = procedure.progress();
        // The timer is invalid until the first line, so the first confirmed bytes are shown at
        // once. After that a change 400 ms later is dropped and one 1000 ms later is printed.
        if (p.bytesConfirmed == 0 ||
            (sincePrinted.isValid() && sincePrinted.elapsed() < kProgressEveryMs))
            return;
        sincePrinted.start();
        PrintRunLine(ProgressText(p));
    });
    if (line.enterBootloader) procedure.BootLoaderModeON();
    const bool ok = procedure.BootloaderSendDataON();
    // The last change may have been dropped by the limit above, so the final state is printed
    // regardless of it.
    if (procedure.progress().total > 0) PrintRunLine(ProgressText(procedure.progress()));
    return ok ? 0 : 1;
}
