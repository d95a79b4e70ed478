#pragma once

#include <QString>

class RunReport;

/// The compiler's name for the machine it builds for (such as x86_64-linux-gnu); may be empty.
using HostTriplet = QString;

/// The multiarch name of the machine the program was built for (x86_64-linux-gnu, say); empty
/// when the build did not know it.
HostTriplet buildMultiarch();

/// Asks "gcc -dumpmachine" afresh. When the compiler gives no answer that names one directory
/// (it is missing, prints nothing, is cut short, or prints a path), the build's multiarch name
/// instead, so that a machine without a compiler links plug-ins where its libraries are; one cut
/// short is told to `report`.
HostTriplet queryHostTriplet(RunReport &report);

/// The same for a caller without a report: a compiler cut short goes untold.
HostTriplet queryHostTriplet();

/// The compiler's raw answer as a triplet: cut at the first NUL, decoded as UTF-8, and stripped
/// of the white space at its end (the line break), nothing else.
HostTriplet hostTripletFromOutput(const QByteArray &output);
