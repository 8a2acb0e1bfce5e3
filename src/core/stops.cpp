// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "core/stops.h"

#include <cstdio>

#include "input/input.h"
#include "machine/platform.h"

// A run-time error writes its message first, then leaves through stopProgram, the one place that
// calls platformExit.
void stopProgram(int exitCode) {
    if (keyboardTakenOver) restoreKeyboard();
    platformExit(exitCode);
}

void runtimeError(int code, const char* where, const char* detail) {
    char line[96];
    // Code 2 prints as 002; snprintf cuts a long `where` to fit.
    std::snprintf(line, sizeof line, "Runtime error %03d at %s.", code, where);
    platformWriteLine(line);
    if (detail != nullptr && detail[0] != '\0') platformWriteNote(detail);
    stopProgram(code);
}
