// The settings file as the station reads it at start: whatever "Main.opt" holds, the settings
// keep values in their ranges. The station and its folder are made once per process.
#include "ScratchFolder.h"
#include "shell/Station.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Not leaked like the station: its destructor removes the folder when the run ends.
    static QTemporaryDir dir(ScratchFolder() + QStringLiteral("/fuzz_settings-XXXXXX"));
    static ScriptedPrompts* prompts = new ScriptedPrompts;
    static Station* station = [] {
        auto* s = new Station(*prompts);
        s->FormCreate(dir.path());
        s->log().setKeepLines(false);
        return s;
    }();
    QFile file(station->settingsFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    station->settings() = Settings{};
    station->LoadSettings();
    const Settings& s = station->settings();
    if (s.dBCTCP < 1 || s.dBCTCP > 65535 || s.rgComTCP < 0 || s.rgComTCP > 1 ||
        s.LogMaxLines < 1)
        abort();
    return 0;
}
