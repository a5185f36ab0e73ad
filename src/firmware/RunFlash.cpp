/*
 * Runs one firmware update without a window: log lines and progress go to standard output, and the
 * result of the send becomes the return value, 0 for success and 1 otherwise.
 */
#include "firmware/RunFlash.h"

#include "firmware/BootloaderProcedure.h"
#include "shell/CommandLine.h"

#include <QElapsedTimer>
#include <cstdio>

namespace {
constexpr qint64 kProgressEveryMs = 1000;

void printLine(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
} // namespace

int RunFlash(Station& station, const CommandLine& line) {
    BootloaderProcedure procedure(station);
    procedure.chooseFile(line.firmware);
    procedure.setLeaveAdvice(QStringLiteral(
        "Если обновление не удастся, модем останется в режиме обновления ПО: повторите "
        "--run flash без --enter-bootloader."));
    QObject::connect(&procedure, &BootloaderProcedure::lineAdded, &procedure, printLine);
    QElapsedTimer sincePrinted;
    QObject::connect(&procedure, &BootloaderProcedure::progressChanged, &procedure, [&] {
        const auto& p = procedure.progress();
        // An invalid timer means nothing has been printed yet, so the first confirmed bytes show
        // at once; a change 400 ms later is skipped, one 1000 ms later is printed.
        if (p.bytesConfirmed == 0 ||
            (sincePrinted.isValid() && sincePrinted.elapsed() < kProgressEveryMs))
            return;
        sincePrinted.start();
        printLine(ProgressText(p));
    });
    if (line.enterBootloader) procedure.BootLoaderModeON();
    const bool ok = procedure.BootloaderSendDataON();
    // The last change may have fallen inside the one-second gap, so the final state is printed
    // whatever the timer says.
    if (procedure.progress().total > 0) printLine(ProgressText(procedure.progress()));
    return ok ? 0 : 1;
}
