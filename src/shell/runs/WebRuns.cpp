/*
 * Adds a web interface user, or changes a password, from the command line. The name comes as an
 * argument and the password from standard input, which keeps it off the command line. The check
 * has to pass first, since the run takes the name without testing it again.
 */
#include "shell/runs/WebRuns.h"

#include "shell/CommandLine.h"
#include "shell/Station.h"
#include "shell/runs/RunOperations.h"
#include "web/WebUsers.h"

#include <QFile>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {
QString usersFile(const Station& station) {
    // A path from the settings wins. The default name is appended as it is, so settingsDir() has
    // to end with a separator.
    const QString set = station.settings().WebUsersFile;
    return set.isEmpty() ? station.settingsDir() + QStringLiteral("web-users") : set;
}

// One line of standard input, not echoed when it is a terminal.
QByteArray readPassword() {
    termios saved{};
    // Input from a pipe or file fails this test, and then there is no prompt and no terminal mode
    // to change.
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        // The prompt goes to stderr, leaving standard output to the result line.
        std::fputs("Пароль: ", stderr);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards what was typed before the echo went off.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QFile in;
    QByteArray password;
    if (in.open(stdin, QIODevice::ReadOnly)) password = in.readLine(4096);
    if (terminal) {
        // Without this the user's shell would be left without echo. The newline replaces the one
        // from Enter, which was not shown.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // Strips only line ends, so a password may end in spaces: "abc \r\n" becomes "abc ".
    while (password.endsWith('\n') || password.endsWith('\r'))
        password.chop(1);
    return password;
}
} // namespace

QString CheckAddWebUser(const Station&, const CommandLine& line) {
    // RunAddWebUser calls first() on this list, which must not be empty.
    if (line.arguments.size() != 1)
        return QStringLiteral("--run add-web-user: укажите имя пользователя: --run add-web-user "
                              "ИМЯ");
    if (!WebUsers::validName(line.arguments.first()))
        return QStringLiteral("--run add-web-user: имя пользователя - от 1 до 64 латинских букв, "
                              "цифр, '.', '_' или '-'");
    return {};
}

int RunAddWebUser(Station& station, const CommandLine& line) {
    const QString name = line.arguments.first();
    const QByteArray password = readPassword();
    const QString path = usersFile(station);
    QString error;
    if (!WebUsers::addUser(path, name, password, &error)) {
        PrintRunLine(QStringLiteral("--run add-web-user: ") + error);
        return run_exit::kBadOptions;
    }
    PrintRunLine(QStringLiteral("Пользователь %1 записан в %2").arg(name, path));
    return run_exit::kSuccess;
}
