/*
 * Implements the runs that check register maps, read the meters once and export stored readings.
 * The Check functions return a reason to refuse, or an empty text, and the Run functions do the
 * work and return an exit code. Reading is driven by the poller's signals: readings gather in a
 * local list while the station waits, then are sorted and printed or saved as CSV. Export takes
 * its readings from the store instead and does not use the poller.
 */
#include "shell/runs/ReadingsRuns.h"

#include "base/FileBytes.h"
#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/RunChecks.h"
#include "shell/runs/RunOperations.h"

#include <QCommandLineParser>
#include <QDateTime>

namespace {
constexpr int kMapsRefused = 2;
// Every meter read once: bounded by the longest a whole network could take.
constexpr int kReadPeriodMs = 1000;
// 24 * 3600 periods of 1000 ms come to 86,400 seconds, one day.
constexpr int kReadCycles = 24 * 3600;

// "2026-12-01", "2026-12-01T06:00" or with seconds, local time; or Unix ms.
std::optional<qint64> timeArgument(const QString& text) {
    // The whole text must fit a format, so "2026-12-01" fails the first two and matches the last,
    // giving 00:00 local time. A bare date after --to therefore means the start of that day, not
    // its end.
    for (const QString& format :
         {QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("yyyy-MM-ddTHH:mm"),
          QStringLiteral("yyyy-MM-dd")}) {
        const QDateTime t = QDateTime::fromString(text, format);
        if (t.isValid()) return t.toMSecsSinceEpoch();
    }
    return std::nullopt;
}

// Shows the error itself, so a caller only has to return its failure code.
bool writeCsv(Station& station, const QString& path, const std::vector<MeterReading>& readings) {
    QString error;
    if (WriteWholeFile(path, ReadingsCsv(readings), &error)) return true;
    station.prompts().showMessage(error);
    return false;
}
} // namespace

void AddReadingsRunOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {QStringLiteral("from"),
         QStringLiteral("readings-export: from this local time, 2026-12-01 or 2026-12-01T06:00."),
         QStringLiteral("TIME")},
        {QStringLiteral("to"), QStringLiteral("readings-export: up to this local time."),
         QStringLiteral("TIME")},
    });
}

QString ParseReadingsRunOptions(const QCommandLineParser& parser, const QString& run,
                                ReadingsRunOptions& options) {
    const bool exporting = run == u"readings-export";
    // Other runs leave the field alone; whether they may have --out at all is decided in
    // ParseNetworkRunOptions, which also declares the option.
    if (run == u"read-meters" || exporting) options.out = parser.value(QStringLiteral("out"));
    // Pointers to members let both options share the same checks and messages.
    for (const auto& [name, field] :
         {std::pair{"from", &ReadingsRunOptions::from}, std::pair{"to", &ReadingsRunOptions::to}}) {
        const QString option = QLatin1String(name);
        if (!parser.isSet(option)) continue;
        if (!exporting)
            return QStringLiteral("--%1 действует только с --run readings-export").arg(option);
        options.*field = timeArgument(parser.value(option));
        if (!(options.*field))
            return QStringLiteral("Недопустимое время для --%1: %2 (ожидается 2026-12-01 или "
                                  "2026-12-01T06:00)")
                .arg(option, parser.value(option));
    }
    // Only the export requires a file; read-meters without one prints its values.
    if (exporting && options.out.isEmpty())
        return QStringLiteral("--run readings-export: не задан файл (--out FILE)");
    return {};
}

int RunCheckMaps(Station& station, const CommandLine&) {
    const RegisterMaps& maps = station.readings().maps();
    for (const RegisterMap* map : maps.maps())
        PrintRunLine(QStringLiteral("%1: тип счетчика \"%2\", регистров %3, групп %4")
                         .arg(map->file, map->meterType)
                         .arg(map->registers.size())
                         .arg(map->groups.size()));
    for (const MapError& error : maps.errors())
        PrintRunLine(QStringLiteral("Ошибка: ") + error.text());
    if (maps.maps().isEmpty() && maps.errors().empty())
        PrintRunLine(QStringLiteral("Карт регистров нет"));
    // One bad map is enough for the refused code, even when other maps loaded and were listed.
    return maps.errors().empty() ? run_exit::kSuccess : kMapsRefused;
}

QString CheckReadMeters(const Station& station, const CommandLine& line) {
    if (station.table().rowCount() == 0)
        return QStringLiteral("--run read-meters: нет таблицы соответствия");
    return line.readings.out.isEmpty() ? QString() : CheckOutputFile(line.readings.out);
}

int RunReadMeters(Station& station, const CommandLine& line) {
    Readings& readings = station.readings();
    Poller& poller = readings.poller();
    std::vector<MeterReading> read;
    // Both connections are made before readOnce(), so a signal sent while it is still starting is
    // not missed.
    const QMetaObject::Connection taking =
        QObject::connect(&poller, &Poller::polled,
                         [&read](const MeterReading& reading) { read.push_back(reading); });
    bool done = false;
    const QMetaObject::Connection ending = QObject::connect(&poller, &Poller::finished, [&] {
        done = true;
        // Wakes the wait below, so it tests done at once rather than at its next period.
        station.wakeWaits();
    });
    Poller::Options options;
    options.inFlightLimit = station.settings().PollInFlight;
    options.timeScale = station.timeScale();
    poller.readOnce(readings.maps(), options);
    if (poller.meterCount() == 0) {
        PrintRunLine(QStringLiteral("Нет счетчиков с картой регистров"));
        // With nothing to poll the run does not rely on the finished signal; otherwise it could
        // wait out the full limit.
        done = true;
    }
    station.waitUntil([&done] { return done; }, kReadPeriodMs, kReadCycles);
    // Both counts are taken before stop(), so the result does not depend on what stop() leaves in
    // the poller.
    const int silent = int(poller.silentMeters().size());
    const int meters = poller.meterCount();
    poller.stop();
    // The handlers refer to local variables of this function, while the poller lives on; left
    // connected, they would write to dead memory at the next poll.
    QObject::disconnect(taking);
    QObject::disconnect(ending);
    // Readings arrive in the order the meters answer; sorting by address, serial number and group
    // makes the output repeatable.
    std::sort(read.begin(), read.end(), [](const MeterReading& a, const MeterReading& b) {
        return std::tie(a.address, a.sn, a.group) < std::tie(b.address, b.sn, b.group);
    });
    if (line.readings.out.isEmpty()) {
        // One tab-separated line per value: serial number, address, name, value with up to ten
        // significant digits, unit.
        for (const MeterReading& r : read)
            for (const ReadingValue& v : r.values)
                WriteRunLine(QStringLiteral("%1\t%2\t%3\t%4\t%5")
                                 .arg(r.sn)
                                 .arg(r.address)
                                 .arg(v.name)
                                 .arg(v.value, 0, 'g', 10)
                                 .arg(v.unit));
    } else if (!writeCsv(station, line.readings.out, read)) {
        return run_exit::kFailure;
    }
    PrintRunLine(QStringLiteral("Прочитано счетчиков: %1 из %2").arg(meters - silent).arg(meters));
    // One silent meter fails the run, though the readings obtained are already written: with 10
    // meters and 2 silent it prints 8 из 10 and returns the failure code.
    return silent == 0 ? run_exit::kSuccess : run_exit::kFailure;
}

QString CheckReadingsExport(const Station&, const CommandLine& line) {
    return CheckOutputFile(line.readings.out);
}

int RunReadingsExport(Station& station, const CommandLine& line) {
    if (!station.openReadingsStore()) {
        station.prompts().showMessage(QStringLiteral("Хранилище показаний недоступно"));
        return run_exit::kFailure;
    }
    // A missing start means the beginning of the Unix epoch, a missing end the present moment. A
    // period without readings still writes the file and succeeds with a count of 0.
    const std::vector<MeterReading> readings = station.readings().store().between(
        line.readings.from.value_or(0),
        line.readings.to.value_or(QDateTime::currentMSecsSinceEpoch()));
    if (!writeCsv(station, line.readings.out, readings)) return run_exit::kFailure;
    PrintRunLine(QStringLiteral("Записано показаний: %1").arg(readings.size()));
    return run_exit::kSuccess;
}
