#pragma once

#include <QString>

// A strict dotted-quad IPv4 literal: four decimal parts 0..255 of ASCII digits, without leading
// zeros, signs or blanks. The address goes to out (host order, 0x7F000001 for 127.0.0.1) when it is
// one and out is given.
bool parseIpv4Address(const QString& text, quint32* out = nullptr);
