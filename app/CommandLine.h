#pragma once
// What the program is asked on its command line, read before any window or display is needed.
#include "desktop/CaptureCommand.h"

#include <QStringList>

#include <optional>

struct TCommandLine {
  std::optional<TCommand> Command;  // a capture, or a picture to show; nothing for a plain start
  std::optional<int> ExitCode;      // set when the program is to end at once (help, version, an error)
};

// Reads Arguments (the program's name first); help and version go to standard output, errors to
// standard error.
TCommandLine ParseCommandLine(const QStringList& Arguments);
