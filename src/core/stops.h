// The ways the program ends once it has started. Every one of them gives the
// keyboard back first when the game has taken it over.
#pragma once

// Run-time error numbers of the original's run-time library; the DOS error
// codes of failed file operations are passed through as they come.
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_READ_PAST_END = 100;
constexpr int ERROR_STACK_OVERFLOW = 202;
constexpr int ERROR_HEAP_EXHAUSTED = 203;

// Exit code of a level the game cannot start on (no start marker). Not one
// of the original's own codes, so scripts can tell it from them.
constexpr int EXIT_BAD_LEVEL = 65;

// Writes "Runtime error NNN at WHERE." to standard output, a plain sentence
// (`detail`) to standard error, and ends with exit code `code`.
[[noreturn]] void runtimeError(int code, const char* where, const char* detail);

// Ends with `exitCode` and no message of the game's own.
[[noreturn]] void stopProgram(int exitCode);
