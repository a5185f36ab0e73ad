#pragma once

#include <QHash>
#include <QString>

// The web interface's users: a credentials file of "name:hash" lines, the hash libsodium's
// crypto_pwhash_str (Argon2id). Blank lines and lines starting with '#' are skipped; so are
// malformed ones, each named once in errors().
class WebUsers {
public:
    // Reads the file; a file that is not there holds no users.
    bool load(const QString& path);
    bool isEmpty() const { return hashes_.isEmpty(); }
    int count() const { return int(hashes_.size()); }
    const QStringList& errors() const { return errors_; }
    // Whether the name and password match. Costly by design (tens of milliseconds): call it
    // off the event loop. An unknown name takes as long as a known one.
    bool verify(const QString& name, const QByteArray& password) const;

    // 1 to 64 letters, digits, '.', '_' or '-'.
    static bool validName(const QString& name);
    // Adds the user or replaces the password, keeping the file's other lines; the file is
    // readable by its owner only. On failure the reason, in the user's language.
    static bool addUser(const QString& path, const QString& name, const QByteArray& password,
                        QString* error);

private:
    QHash<QString, QByteArray> hashes_;
    QStringList errors_;
};
