// The credentials file, sessions and the login throttle on their own.
#include "web/WebSessions.h"
#include "web/WebUsers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test works on one class directly, without a server. Files go into a temporary directory,
// and time is a local variable read through a lambda, so expiry is tested by changing a number and
// not by waiting.
class TestWebUsers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addedUsersVerify();
    void malformedLinesAreNamed();
    void sessionsExpireAndTokensDiffer();
    void throttleHoldsAnAddress();
};

void TestWebUsers::addedUsersVerify() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("web-users"));
    QString error;
    QVERIFY(WebUsers::addUser(path, QStringLiteral("admin"), "first", &error));
    QVERIFY(WebUsers::addUser(path, QStringLiteral("ops"), "пароль", &error));
    QVERIFY(WebUsers::addUser(path, QStringLiteral("admin"), "second", &error)); // replaced
    // The file must not be readable by the group or by others, nor writable by others.
    QFile file(path);
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // One line per user: adding admin again replaced the line and didn't append a third.
    QCOMPARE(text.count('\n'), 2);
    QVERIFY(!text.contains("second") && !text.contains("first")); // only hashes are kept

    WebUsers users;
    QVERIFY(users.load(path));
    QCOMPARE(users.count(), 2);
    QVERIFY(users.verify(QStringLiteral("admin"), "second"));
    QVERIFY(!users.verify(QStringLiteral("admin"), "first"));
    QVERIFY(users.verify(QStringLiteral("ops"), "пароль"));
    QVERIFY(!users.verify(QStringLiteral("nobody"), "second"));

    // A colon separates the fields of a line, so it can't be part of a name.
    QVERIFY(!WebUsers::addUser(path, QStringLiteral("a:b"), "x", &error));
    QVERIFY(!WebUsers::addUser(path, QStringLiteral("admin"), "", &error));
    QCOMPARE(error, QStringLiteral("Пустой пароль"));
}

void TestWebUsers::malformedLinesAreNamed() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("web-users"));
    QString error;
    QVERIFY(WebUsers::addUser(path, QStringLiteral("admin"), "pw", &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("# a comment\n\nbroken line\nbob:plaintext\n");
    file.close();
    WebUsers users;
    QVERIFY(users.load(path));
    QCOMPARE(users.count(), 1);
    QCOMPARE(users.errors().size(), 2);
    QVERIFY(users.errors().first().contains(QStringLiteral("строка 4")));
    QVERIFY(!users.verify(QStringLiteral("bob"), "plaintext"));
    WebUsers none;
    // A file that doesn't exist counts as loaded, with no users.
    QVERIFY(none.load(dir.filePath(QStringLiteral("absent"))));
    QVERIFY(none.isEmpty());
}

void TestWebUsers::sessionsExpireAndTokensDiffer() {
    qint64 now = 0;
    WebSessions sessions([&now] { return now; });
    const QByteArray a = sessions.open(QStringLiteral("admin"));
    const QByteArray b = sessions.open(QStringLiteral("admin"));
    QVERIFY(a != b);
    QCOMPARE(a.size(), 64);
    QVERIFY(sessions.find(a)->token != sessions.find(b)->token);
    QVERIFY(!sessions.find("0000"));
    // One millisecond short of the idle limit, so the session is still found.
    now += WebSessions::kIdleMs - 1;
    QVERIFY(sessions.find(a)); // in use: kept
    // More than the whole limit has now passed since the last look, so it is gone.
    now += WebSessions::kIdleMs + 1;
    QVERIFY(!sessions.find(a));
    // The second session has expired as well; closing it is allowed, and none remain.
    sessions.close(b);
    QCOMPARE(sessions.count(), 0);
}

void TestWebUsers::throttleHoldsAnAddress() {
    qint64 now = 0;
    LoginThrottle throttle([&now] { return now; });
    const QHostAddress one(QStringLiteral("192.0.2.1"));
    const QHostAddress other(QStringLiteral("192.0.2.2"));
    for (int i = 0; i < LoginThrottle::kMaxFailures; ++i) {
        QVERIFY(!throttle.refuses(one));
        throttle.failed(one);
        // Failures fall at 0, 1000, 2000 ms and so on, so that they can age out one at a time.
        now += 1000;
    }
    QVERIFY(throttle.refuses(one));
    QVERIFY(!throttle.refuses(other));
    // Only the failure at 0 has reached the window's length. That leaves one fewer than the limit,
    // so a single new failure holds the address again, until a success clears it.
    now = LoginThrottle::kWindowMs; // the oldest failure ages out
    QVERIFY(!throttle.refuses(one));
    throttle.failed(one);
    QVERIFY(throttle.refuses(one));
    throttle.succeeded(one);
    QVERIFY(!throttle.refuses(one));
}

QTEST_GUILESS_MAIN(TestWebUsers)
#include "tst_webusers.moc"
