// One run of the program as the hosts share it: the options, the input
// script being played, the recording being written, the frame bound and
// the dumps at the end. Every host delivers input through here, so what is
// recorded is exactly what the game was given.
#pragma once

#include <cstdint>
#include <vector>

#include "run/options.h"
#include "run/script.h"

extern Options options;

// Reads --play and opens --record. Returns false after naming the problem.
bool openSession();

// The frame about to begin: 1 before the first frame.
std::int64_t sessionFrame();

// Called at each frame start: counts the frame and delivers the script's
// events for it.
void sessionFrameStart();

// Called when a frame has been shown: applies the --frames bound.
void sessionFrameShown();

// True when the script holds no more events.
bool sessionScriptDone();

// Input from a live device: delivered to the game and recorded.
void sessionKeyboardByte(std::uint8_t byte);
void sessionMouseButtons(std::uint16_t buttons);

// Network play: the script's events and the --frames bound go to `sink`
// instead of the game (they are this side's player's input, which the match
// merges with the peer's), and what is recorded is what the match gives the
// game, through sessionRecordEvent.
void sessionSetInputSink(void (*sink)(const ScriptEvent& event));
void sessionRecordEvent(const ScriptEvent& event);

// Writes the dumps the options ask for and closes the recording.
void sessionFinish(int exitCode);
