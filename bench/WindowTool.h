#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <cstdio>
#include <functional>

// The arguments of the window tools, "[--routers N] DIR" (DIR alone for a tool without a
// network of its own, defaultRouters < 0): N (or defaultRouters when not given) and the folder
// the pictures go to; nothing valid after printing the usage line.
struct WindowToolArgs {
    int routers = 0;
    QDir out;
    bool ok = false;

    WindowToolArgs(const QStringList& args, const char* tool, int defaultRouters = -1)
        : routers(defaultRouters), out(args.value(args.size() - 1)) {
        const bool networked = defaultRouters >= 0;
        if (const qsizetype at = args.indexOf(QStringLiteral("--routers")); networked && at >= 0)
            routers = args.value(at + 1).toInt();
        ok = args.size() >= 2 && out.exists();
        if (!ok) std::fprintf(stderr, "usage: %s %sDIR\n", tool, networked ? "[--routers N] " : "");
    }
};

// Runs the window's events until done() holds or ms have passed.
inline void ProcessEventsUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
