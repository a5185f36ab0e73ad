#pragma once

class Message;
struct DecoderContext;

// A node's neighbourhood report: the page "Сетевое окружение", `NetInfoSN` and `NetInfoRecord`.
// Neighbours that L does not wholly hold are not read.
int DecodeNetInfo(DecoderContext& ctx, Message& msg);
