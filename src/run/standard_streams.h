#pragma once

/// Gives each closed standard stream (input, output, error) /dev/null opened for reading, so that
/// no file opened later takes its number, and writing to it still fails as on a closed one.
void holdClosedStandardStreams();
