// The contract between the machine and the host that runs it: the points
// where the game hands control to the outside world. They are set once per
// run by the host that owns the run (headless, desktop or browser), before
// the game starts; a network match takes over frameStart and showFrame once
// when it starts. The machine calls them from the platform functions of the
// same name.
#pragma once

// A null hook does nothing; a null beforeExit writes nothing.
struct HostHooks {
    // A complete frame is in display memory: show it (and pace, if the host
    // paces). Called from platformShowFrame.
    void (*showFrame)();
    // Deliver, in arrival order, the keyboard bytes and mouse states that came
    // since the last call (deliverKeyboardByte, machine.mouseButtons). Called
    // from platformFrameStart, before every frame and once before the first.
    void (*frameStart)();
    // The game is waiting without work (its final wait for the mouse): let
    // input arrive, and return soon. Called from platformIdle.
    void (*idle)();
    // The process is about to end with `exitCode`, the keyboard already given
    // back: write what the run leaves behind. Called from platformExit.
    void (*beforeExit)(int exitCode);
};

extern HostHooks hostHooks;
