#pragma once

class Message;
struct DecoderContext;

// One page of the coordinator's address table: rows into `InfoTable` by row number, lines into
// `AddressTableLines`; the check byte follows the L body bytes whatever the rows walked.
int DecodeInfoTable(DecoderContext& ctx, Message& msg);
