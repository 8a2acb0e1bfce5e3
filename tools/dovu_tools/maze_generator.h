// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

// A seeded maze generator, for a first draft that an author then reviews,
// edits and commits as text. The same seed always gives the same maze.
//
// The world is cut into eight bands, one above the other, joined in a snake:
// each band is a run of rooms and corridors from the map's left to its right
// and holds the key to the door in its floor that leads to the next band,
// at the end where the band was not entered. Every other band ends, on the
// right, in a treasure room behind a door of its own with its own key.
// Locked places lie below or right of all that comes before them, because a
// player who joins beside a wall is placed by a search that runs left through
// it: whatever it finds there has then always been open already.
#pragma once

#include <cstdint>

#include "dovu_tools/level_files.h"

Level generateMaze(std::uint64_t seed);
