// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// The ways the program ends once it has started. Every one of them gives the
// keyboard back first when the game has taken it over.
#pragma once

#include "core/exit_codes.h"

// Writes "Runtime error NNN at WHERE." to standard output, a plain sentence
// (`detail`) to standard error, and ends with exit code `code`.
[[noreturn]] void runtimeError(int code, const char* where, const char* detail);

// Ends with `exitCode` and no message of the game's own.
[[noreturn]] void stopProgram(int exitCode);
