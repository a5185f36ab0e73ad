/*
 * Keeps the main window's layout between sessions as two Base64 texts in an XML file, holding the
 * byte arrays Qt produces for geometry and for toolbars. Saving and restoring must agree on the
 * element names.
 */
#include "shell/gui/WindowStateStore.h"

#include <QFile>
#include <QMainWindow>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

bool SaveWindowState(const QMainWindow& window, const QString& path) {
    if (path.isEmpty()) return false;
    // QSaveFile replaces the old file only in commit(), so a failed write leaves the previous
    // state intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("TfrmMain"));
    xml.writeTextElement(QStringLiteral("geometry"),
                         QString::fromLatin1(window.saveGeometry().toBase64()));
    xml.writeTextElement(QStringLiteral("toolbars"),
                         QString::fromLatin1(window.saveState().toBase64()));
    xml.writeEndElement();
    xml.writeEndDocument();
    return file.commit();
}

bool RestoreWindowState(QMainWindow& window, const QString& path) {
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("TfrmMain")) return false;
    while (xml.readNextStartElement()) {
        // Reading the text moves on to the end tag, which still carries the element's name for the
        // comparisons below.
        const QByteArray value = QByteArray::fromBase64(xml.readElementText().toLatin1());
        if (xml.name() == QLatin1String("geometry"))
            window.restoreGeometry(value);
        else if (xml.name() == QLatin1String("toolbars"))
            window.restoreState(value);
    }
    // Elements read before an XML error have already been applied when this returns false.
    return !xml.hasError();
}
