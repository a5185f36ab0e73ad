/*
 * Holds one text per label, stored at the label's position in kEntries, and announces each
 * accepted write through changed. An unknown label reads as an empty text.
 */
#include "base/Indicators.h"

namespace {
int indexOf(const QString& label) {
    for (size_t i = 0; i < Indicators::kEntries.size(); ++i)
        if (label == QLatin1String(Indicators::kEntries[i].label)) return int(i);
    return -1;
}
} // namespace

Indicators::Indicators(QObject* parent) : QObject(parent) {
    texts_.fill(QStringLiteral("не определено"));
}

QString Indicators::text(const QString& label) const {
    const int i = indexOf(label);
    return i < 0 ? QString() : texts_[size_t(i)];
}

void Indicators::setText(const QString& label, const QString& text) {
    const int i = indexOf(label);
    // An unknown label is ignored, with no signal. For a known one, changed is raised even when
    // the text is the same as before.
    if (i < 0) return;
    texts_[size_t(i)] = text;
    Q_EMIT changed(label, text);
}
