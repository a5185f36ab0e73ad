/*
 * Keeps parsed register maps in a hash keyed by meter type and hands them out for lookup. load()
 * empties the table, goes through the folders in the order given and turns each file into either a
 * stored map or an entry in errors_. forType() and maps() return pointers into that hash, so a
 * later load() invalidates the pointers handed out before it.
 */
#include "readings/RegisterMaps.h"

#include "base/FileBytes.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>

namespace {
// A map is a few kilobytes; anything far larger is no map.
constexpr qint64 kMaxMapBytes = 1024 * 1024;
} // namespace

void RegisterMaps::load(const QStringList& folders) {
    byType_.clear();
    errors_.clear();
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (!dir.exists()) continue;
        // Starts empty for each folder, so a type described twice in one folder is refused, while
        // a type known from an earlier folder is replaced without an error.
        QHash<QString, QString> seenHere; // type -> file, within this folder
        // The name order settles which of two files for one type wins: with a.yaml and b.yaml,
        // a.yaml is kept and b.yaml is reported.
        const QStringList names = dir.entryList({QStringLiteral("*.yaml"), QStringLiteral("*.yml")},
                                                QDir::Files | QDir::Readable, QDir::Name);
        for (const QString& name : names) {
            const QString path = dir.filePath(name);
            QString error;
            const std::optional<QByteArray> bytes =
                ReadWholeFile(path, kMaxMapBytes, QStringLiteral("файл больше 1 МБ"), &error);
            if (!bytes) {
                errors_.push_back({path, 0, error});
                continue;
            }
            auto parsed = ParseRegisterMap(*bytes, path);
            if (auto* failed = std::get_if<MapError>(&parsed)) {
                errors_.push_back(std::move(*failed));
                continue;
            }
            RegisterMap& map = std::get<RegisterMap>(parsed);
            if (const auto other = seenHere.constFind(map.meterType); other != seenHere.cend()) {
                errors_.push_back({path, 0,
                                   QStringLiteral("тип счетчика \"%1\" уже описан в %2")
                                       .arg(map.meterType, *other)});
                continue;
            }
            seenHere.insert(map.meterType, path);
            byType_.insert(map.meterType, std::move(map));
        }
    }
}

const RegisterMap* RegisterMaps::forType(const QString& meterType) const {
    const auto found = byType_.constFind(meterType);
    return found == byType_.cend() ? nullptr : &*found;
}

QList<const RegisterMap*> RegisterMaps::maps() const {
    QList<const RegisterMap*> out;
    for (const RegisterMap& map : byType_)
        out.append(&map);
    // A QHash iterates in no useful order, so sorting by file path gives callers a stable list.
    std::sort(out.begin(), out.end(),
              [](const RegisterMap* a, const RegisterMap* b) { return a->file < b->file; });
    return out;
}

QStringList RegisterMaps::Folders(const QString& settingsDir) {
    QStringList folders;
    // Installed beside the program, or (run from its build tree) the source tree's.
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/rf-daemon/maps");
    if (QDir(installed).exists())
        folders << QDir::cleanPath(installed);
    else
        folders << QStringLiteral(RF_SOURCE_MAPS_DIR);
    // Goes last because load() lets a later folder win.
    if (!settingsDir.isEmpty()) folders << QDir(settingsDir).filePath(QStringLiteral("maps"));
    return folders;
}
