#pragma once

#include <QDir>
#include <QStringList>
#include <cstdio>

// The arguments of the window tools, "[--routers N] DIR": N (or `routers` when not given) and
// the folder the pictures go to; nothing valid after printing the usage line.
struct WindowToolArgs {
    int routers = 0;
    QDir out;
    bool ok = false;

    WindowToolArgs(const QStringList& args, int defaultRouters, const char* tool)
        : routers(defaultRouters), out(args.value(args.size() - 1)) {
        if (const qsizetype at = args.indexOf(QStringLiteral("--routers")); at >= 0)
            routers = args.value(at + 1).toInt();
        ok = args.size() >= 2 && out.exists();
        if (!ok) std::fprintf(stderr, "usage: %s [--routers N] DIR\n", tool);
    }
};
