#pragma once

#include <QByteArray>
#include <QString>

// The user's settings, with the defaults a first run starts from.
struct Settings {
    QString dBCComN = QStringLiteral("1"); // port number 1 to 99, or a device path
    QString beComSpeed = QStringLiteral("19200");
    QString beData = QStringLiteral("8");
    QString beParitybit = QStringLiteral("none");
    QString beStopB = QStringLiteral("1");
    int dBCTCP = 1024; // primary TCP port
    int dTCP2 = 1025;  // secondary TCP port
    int rgComTCP = 0;  // 0 = "Com", 1 = "TCP"
    bool cbNetStart = true;
    // Widths of the parameter list's two columns; empty until the user's first run ends, so
    // the list first fits its texts.
    QString Col1Size;
    QString Col2Size;
    QString stablepath;                                               // device table path
    QString eDevAlias = QStringLiteral("0x 00 00 00 00 00 00 00 00"); // modem name being edited
    int RzSizePanel1 = 220;                                           // bottom panel height
    int LogMaxLines = 100000; // lines the window's log keeps, the oldest going first
    // The two guard bytes the modem expects in the process-status request.
    QByteArray FuncStatusPattern = QByteArray::fromHex("5AA5");
};
