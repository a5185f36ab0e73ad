/*
 * Keeps the name and hash pairs of a text file in memory, checks passwords against them and
 * rewrites the file when a user is added. load() fills the table that verify() looks in, while
 * addUser() is static and works on the disk alone, so an object already loaded learns of a new
 * user only at its next load(). Both ways in share one name check, which keeps ':' out of names,
 * so the first colon of a line always ends the name. Hashing and checking need libsodium started,
 * which happens on first use.
 */
#include "web/WebUsers.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <sodium.h>

namespace {
// sodium_init() gives 0 on the first start, 1 when already started and -1 on failure, so both good
// results pass. The static keeps the outcome: a failed start is not tried again.
bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A hash made once for names that are not in the file, so they cost as much to refuse.
const QByteArray& dummyHash() {
    static const QByteArray hash = [] {
        char out[crypto_pwhash_STRBYTES] = {};
        // The limits match those in addUser(): a check costs what the hash's own parameters ask,
        // so other limits here would let the answer time tell unknown names from known ones. A
        // failure gives an empty array, which verify() refuses.
        if (!sodiumReady() || crypto_pwhash_str(out, "-", 1, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return QByteArray();
        return QByteArray(out);
    }();
    return hash;
}

// Tests the prefix and length alone, not whether the hash decodes. crypto_pwhash_STRBYTES counts
// the terminating zero, hence the strict comparison.
bool hashLooksRight(const QByteArray& hash) {
    return hash.startsWith("$argon2") && hash.size() < crypto_pwhash_STRBYTES;
}
} // namespace

bool WebUsers::validName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));
    return pattern.match(name).hasMatch();
}

bool WebUsers::load(const QString& path) {
    // Emptied before anything can fail, so a file that is gone or cannot be opened leaves no users
    // rather than the earlier ones.
    hashes_.clear();
    errors_.clear();
    QFile file(path);
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        errors_ << QStringLiteral("Не удалось открыть файл пользователей %1: %2")
                       .arg(path, file.errorString());
        return false;
    }
    int number = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(4096).trimmed();
        ++number;
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype colon = line.indexOf(':');
        const QString name = QString::fromUtf8(line.left(colon));
        const QByteArray hash = line.mid(colon + 1);
        // A line without a colon gives -1 and one with an empty name gives 0; both are refused
        // here.
        if (colon <= 0 || !validName(name) || !hashLooksRight(hash)) {
            errors_ << QStringLiteral("Файл пользователей %1, строка %2: ожидается "
                                      "\"имя:хеш пароля\"")
                           .arg(path)
                           .arg(number);
            continue;
        }
        // A name listed twice keeps the hash of its last line.
        hashes_.insert(name, hash);
    }
    return true;
}

bool WebUsers::verify(const QString& name, const QByteArray& password) const {
    if (!sodiumReady()) return false;
    const auto found = hashes_.constFind(name);
    const QByteArray& hash = found == hashes_.cend() ? dummyHash() : *found;
    if (hash.isEmpty()) return false;
    const bool match = crypto_pwhash_str_verify(hash.constData(), password.constData(),
                                                quint64(password.size())) == 0;
    // The dummy hash is made from "-", so that password does match for an unknown name; the lookup
    // has to count too.
    return match && found != hashes_.cend();
}

bool WebUsers::addUser(const QString& path, const QString& name, const QByteArray& password,
                       QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!validName(name))
        return fail(QStringLiteral("Имя пользователя: от 1 до 64 латинских букв, цифр, '.', '_' "
                                   "или '-'"));
    if (password.isEmpty()) return fail(QStringLiteral("Пустой пароль"));
    if (!sodiumReady()) return fail(QStringLiteral("Библиотека libsodium не запустилась"));
    char hash[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(hash, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return fail(QStringLiteral("Не хватило памяти для хеша пароля"));
    QByteArray kept;
    QFile old(path);
    if (old.exists()) {
        if (!old.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Не удалось открыть файл пользователей %1: %2")
                            .arg(path, old.errorString()));
        while (!old.atEnd()) {
            const QByteArray line = old.readLine();
            // The colon is part of the comparison: replacing "ann" must not drop the line of
            // "anna". A missing final newline is supplied, or the new entry would run into the
            // last line.
            if (!line.startsWith(name.toUtf8() + ':'))
                kept += line.endsWith('\n') ? line : line + '\n';
        }
    }
    // QSaveFile writes a temporary file that commit() puts in place of the old one, so a failure
    // on the way leaves the old users intact. commit() also fails after an earlier write error,
    // which is why write() is not checked itself.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Не удалось записать файл пользователей %1: %2")
                        .arg(path, file.errorString()));
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(kept + name.toUtf8() + ':' + QByteArray(hash) + '\n');
    if (!file.commit())
        return fail(QStringLiteral("Не удалось записать файл пользователей %1: %2")
                        .arg(path, file.errorString()));
    return true;
}
