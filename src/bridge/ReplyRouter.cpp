#include "bridge/ReplyRouter.h"

void ReplyRouter::noteRequest(const QByteArray& addressField, TSrv* client) {
    askedBy_.insert(addressField, client);
    latest_ = client;
}

void ReplyRouter::forget(TSrv* client) {
    askedBy_.removeIf([client](const auto& entry) { return entry.value() == client; });
    if (latest_ == client) latest_ = nullptr;
}

TSrv* ReplyRouter::clientFor(const QByteArray& addressField) const {
    return askedBy_.value(addressField, latest_);
}
