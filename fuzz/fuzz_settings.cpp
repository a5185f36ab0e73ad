// Whatever the settings file holds, the settings keep values in their ranges. Each input line
// "key=value" is one stored value; a value starting "@L" is a list of texts split at commas,
// "@B" bytes, "@I" a whole number and "@D" a real number, as the settings file's reader can hand
// them over; anything else is text. The station is made once per process.
#include "shell/Station.h"

#include <QByteArrayView>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {
QVariant typedValue(QByteArrayView text) {
    const QByteArrayView rest = text.size() >= 2 ? text.sliced(2) : QByteArrayView();
    if (text.startsWith("@L")) return QString::fromUtf8(rest).split(u',');
    if (text.startsWith("@B")) return rest.toByteArray();
    if (text.startsWith("@I")) return rest.toByteArray().toLongLong();
    if (text.startsWith("@D")) return rest.toByteArray().toDouble();
    return QString::fromUtf8(text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScriptedPrompts* prompts = new ScriptedPrompts;
    static Station* station = [] {
        auto* s = new Station(*prompts);
        s->log().setKeepLines(false);
        return s;
    }();
    // Views into the input: a read past its bytes is caught.
    std::vector<std::pair<QByteArrayView, QByteArrayView>> lines;
    QByteArrayView rest(data, qsizetype(size));
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        if (const qsizetype equals = line.indexOf('='); equals > 0)
            lines.emplace_back(line.first(equals), line.sliced(equals + 1));
    }
    station->settings() = Settings{};
    station->ApplyStoredSettings([&lines](QLatin1String key) {
        // The last line of a key holds, as in the file.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->first == QByteArrayView(key.data(), key.size())) return typedValue(it->second);
        return QVariant();
    });
    const Settings& s = station->settings();
    if (s.dBCTCP < 1 || s.dBCTCP > 65535 || s.dTCP2 < 1 || s.dTCP2 > 65535 || s.rgComTCP < 0 ||
        s.rgComTCP > 1 || s.LogMaxLines < 1 || s.ComRetryMs < 100 || s.ComQueueLimit < 1 ||
        s.BootPattern.size() != 2 || s.FuncStatusPattern.size() != 2)
        abort();
    return 0;
}
