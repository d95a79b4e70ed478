#pragma once

#include <QString>

/// The compiler's name for the machine it builds for (such as x86_64-linux-gnu); may be empty.
using HostTriplet = QString;

/// Asks "gcc -dumpmachine" afresh; empty when the compiler is missing or prints nothing.
HostTriplet queryHostTriplet();

/// The compiler's raw answer as a triplet: cut at the first NUL, decoded as UTF-8, and stripped
/// of the white space at its end (the line break), nothing else.
HostTriplet hostTripletFromOutput(const QByteArray &output);
