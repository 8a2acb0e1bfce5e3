// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/maze_generator.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "dovu_tools/level_check.h"

namespace {

// Builds a maze level from a seed: eight bands of rooms, one below the other, joined by doors at
// alternating ends so that the way snakes downwards. Generator::run finishes one band at a time,
// laying floor, walls with passages, furnishings, doors, and last keys and items; each step reads
// the tiles the earlier ones left. The door out of a band fixes where the next is entered, and
// walking distances from there decide how well things are hidden. All choices draw on one Random,
// so a draw added, dropped or moved changes the maze a seed gives.
constexpr std::uint8_t WALL = 1, FLOOR = 2, KEY = 3, DOOR = 4, SMALL = 5, MEDIUM = 6, LARGE = 7,
                       SCORE = 8, PLANTS = 9, HUGE = 10, RUBBLE = 11, BLOCK = 48, START = 0;

constexpr int BANDS = 8;
constexpr int BAND_ROWS = 23;  // floor rows of a band; one wall row between bands
constexpr int LEFT = REACH_MIN_COLUMN;
constexpr int RIGHT = REACH_MAX_COLUMN;
constexpr int TOP = REACH_MIN_ROW;
constexpr int VAULT_WIDTH = 8;
// The last band's lowest floor row is TOP + 190, and this keeps it within REACH_MAX_ROW; only the
// wall row beneath may lie one further down.
static_assert(TOP + BANDS * (BAND_ROWS + 1) - 1 <= REACH_MAX_ROW + 1);

// splitmix64: fixed across compilers and libraries, unlike <random>'s
// distributions.
class Random {
   public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A whole number in [low, high].
    int between(int low, int high) {
        // `high` must not be below `low`: with `high` at `low` - 1 the divisor would be zero.
        return low + static_cast<int>(next() % static_cast<std::uint64_t>(high - low + 1));
    }
    // 0 never holds and 100 does each time, but either way one number is drawn.
    bool chance(int percent) { return between(1, 100) <= percent; }

   private:
    std::uint64_t state_;
};

struct Rect {
    int x0, y0, x1, y1;  // inclusive
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

class Generator {
   public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}
    Level run();

   private:
    std::uint8_t at(int c, int r) const { return level_.at(c, r); }
    void set(int c, int r, std::uint8_t code) { level_.set(c, r, code); }
    void fill(const Rect& rect, std::uint8_t code) {
        for (int r = rect.y0; r <= rect.y1; ++r)
            for (int c = rect.x0; c <= rect.x1; ++c) set(c, r, code);
    }
    void split(const Rect& rect);
    void openWall(const Rect& rect, bool vertical, int from, int to);
    // Plants, rubble and items spoil a spot just as walls do, so what is placed here has plain
    // floor all round. The cell must lie at least one in from the map's edge.
    bool clear3x3(int c, int r) const {
        for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
                if (at(c + dc, r + dr) != FLOOR) return false;
        return true;
    }
    bool farFromThings(int c, int r, int distance) const;
    std::vector<int> distancesFrom(const std::vector<int>& from, const Rect& area) const;
    void furnish(const Rect& room);
    void placeItems(const Rect& band, const std::vector<int>& entry, const std::vector<int>& exit,
                    int keys);
    int placeOne(const Rect& band, std::uint8_t code, const std::vector<int>& score, int top);

    Random random_;
    Level level_;
    // The undivided rooms of the bands built so far, in the order split made them.
    std::vector<Rect> rooms_;
    std::vector<int> things_;  // cells of items, doors and the start, kept apart
};

// Splits a floor rectangle with a wall, recursively, then opens each wall
// once both of its sides are finished, so that every part stays joined.
void Generator::split(const Rect& rect) {
    // The smallest part a split may leave. A wall is possible only if both sides keep this much
    // beside the wall's own thickness.
    const int minW = 7, minH = 5;
    const int thickness = random_.chance(70) ? 1 : random_.between(2, 3);
    const bool canV = rect.width() >= 2 * minW + thickness;
    const bool canH = rect.height() >= 2 * minH + thickness;
    // The draw happens only in the middle range: a width of 21 or more wants a wall without one,
    // and 12 or less wants none. Reordering these tests would shift the later draws.
    const bool wantV = rect.width() > 20 || (rect.width() > 12 && random_.chance(50));
    const bool wantH = rect.height() > 14 || (rect.height() > 9 && random_.chance(35));
    bool vertical;
    // Where both directions are open, the shape decides: a rectangle at least twice as wide as
    // high gets the upright wall. A whole band of 23 rows is thus cut upright first if it has 46
    // columns or more.
    if (canV && wantV && (!canH || !wantH || rect.width() >= rect.height() * 2))
        vertical = true;
    else if (canH && wantH)
        vertical = false;
    else {
        rooms_.push_back(rect);
        return;
    }
    if (vertical) {
        // For columns 0 to 14 and a wall one thick, the range is 7 to 7: the wall takes column 7
        // and leaves seven columns on each side.
        const int x = random_.between(rect.x0 + minW, rect.x1 - minW - thickness + 1);
        const Rect wall{x, rect.y0, x + thickness - 1, rect.y1};
        fill(wall, WALL);
        split({rect.x0, rect.y0, x - 1, rect.y1});
        split({x + thickness, rect.y0, rect.x1, rect.y1});
        // This waits for both halves because their own walls may end against this one, and a
        // passage must not open onto a wall's end.
        openWall(wall, true, rect.y0, rect.y1);
        if (rect.height() > 12 && random_.chance(40)) openWall(wall, true, rect.y0, rect.y1);
    } else {
        const int y = random_.between(rect.y0 + minH, rect.y1 - minH - thickness + 1);
        const Rect wall{rect.x0, y, rect.x1, y + thickness - 1};
        fill(wall, WALL);
        split({rect.x0, rect.y0, rect.x1, y - 1});
        split({rect.x0, y + thickness, rect.x1, rect.y1});
        openWall(wall, false, rect.x0, rect.x1);
        if (rect.width() > 24 && random_.chance(50)) openWall(wall, false, rect.x0, rect.x1);
    }
}

// Cuts a passage two or three cells wide through `wall` where both sides
// are floor along its whole width.
void Generator::openWall(const Rect& wall, bool vertical, int from, int to) {
    // Collects every position where the passage would have floor on both sides along its full
    // width, then draws one, so no draw is wasted on places that do not fit. It runs before
    // furnish, while rooms hold nothing but floor and walls. With no fit the wall is left as it
    // is.
    const int width = random_.chance(60) ? 2 : 3;
    std::vector<int> fits;
    for (int p = from; p + width - 1 <= to; ++p) {
        bool ok = true;
        for (int i = 0; i < width && ok; ++i) {
            if (vertical)
                ok = at(wall.x0 - 1, p + i) == FLOOR && at(wall.x1 + 1, p + i) == FLOOR;
            else
                ok = at(p + i, wall.y0 - 1) == FLOOR && at(p + i, wall.y1 + 1) == FLOOR;
        }
        if (ok) fits.push_back(p);
    }
    if (fits.empty()) return;
    const int p = fits[random_.between(0, static_cast<int>(fits.size()) - 1)];
    for (int i = 0; i < width; ++i) {
        if (vertical)
            fill({wall.x0, p + i, wall.x1, p + i}, FLOOR);
        else
            fill({p + i, wall.y0, p + i, wall.y1}, FLOOR);
    }
}

bool Generator::farFromThings(int c, int r, int distance) const {
    // Near means near in both directions at once, a square rather than a circle: with distance 4
    // an offset of (3, 3) is too close, while (4, 0) is far enough.
    for (int cell : things_)
        if (std::abs(cell % LEVEL_COLUMNS - c) < distance &&
            std::abs(cell / LEVEL_COLUMNS - r) < distance)
            return false;
    return true;
}

std::vector<int> Generator::distancesFrom(const std::vector<int>& from, const Rect& area) const {
    // A breadth-first search, so each number is the fewest steps from the nearest cell of `from`.
    // Cells outside `area`, or cut off by walls, blocks or closed doors, stay at -1, which
    // placeOne takes as unfit.
    std::vector<int> distance(LEVEL_CELLS, -1);
    std::deque<int> todo;
    for (int cell : from) {
        distance[cell] = 0;
        todo.push_back(cell);
    }
    while (!todo.empty()) {
        const int cell = todo.front();
        todo.pop_front();
        const int c = cell % LEVEL_COLUMNS, r = cell / LEVEL_COLUMNS;
        const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
        for (const auto& n : next) {
            if (n[0] < area.x0 || n[0] > area.x1 || n[1] < area.y0 || n[1] > area.y1) continue;
            const int other = n[1] * LEVEL_COLUMNS + n[0];
            const std::uint8_t code = level_.cells[other];
            if (distance[other] >= 0 || code == WALL || code == DOOR || code == BLOCK) continue;
            distance[other] = distance[cell] + 1;
            todo.push_back(other);
        }
    }
    return distance;
}

// Pillars in large rooms, and plants and rubble here and there. A pillar
// keeps a ring of floor round it, so it never cuts a room in two.
void Generator::furnish(const Rect& room) {
    // Pillars of 2 x 2 cells, two cells in from the walls and two or three apart. In a room of
    // columns 0 to 10 with step 4 they stand on columns 2-3 and 6-7. A large room that fails this
    // draw can still get the single block below.
    if (room.width() >= 11 && room.height() >= 9 && random_.chance(55)) {
        const int step = random_.between(4, 5);
        for (int r = room.y0 + 2; r + 1 <= room.y1 - 2; r += step)
            for (int c = room.x0 + 2; c + 1 <= room.x1 - 2; c += step)
                fill({c, r, c + 1, r + 1}, BLOCK);
    } else if (room.width() >= 7 && room.height() >= 5 && random_.chance(30)) {
        const int c = random_.between(room.x0 + 2, room.x1 - 2);
        const int r = random_.between(room.y0 + 2, room.y1 - 2);
        set(c, r, BLOCK);
    }
    // The number is one of tries: a cell that is no longer floor is passed over, so fewer plants
    // may grow.
    const int plants = random_.chance(45) ? random_.between(2, 6) : 0;
    for (int i = 0; i < plants; ++i) {
        // Plants grow along the walls.
        const bool side = random_.chance(50);
        const int c =
            side ? (random_.chance(50) ? room.x0 : room.x1) : random_.between(room.x0, room.x1);
        const int r =
            side ? random_.between(room.y0, room.y1) : (random_.chance(50) ? room.y0 : room.y1);
        if (at(c, r) == FLOOR) set(c, r, PLANTS);
    }
    const int rubble = random_.chance(35) ? random_.between(1, 4) : 0;
    for (int i = 0; i < rubble; ++i) {
        const int c = random_.between(room.x0, room.x1);
        const int r = random_.between(room.y0, room.y1);
        if (at(c, r) == FLOOR) set(c, r, RUBBLE);
    }
}

// Puts `code` on a clear floor cell, picked among the `top` per cent of
// candidates with the highest score.
int Generator::placeOne(const Rect& band, std::uint8_t code, const std::vector<int>& score,
                        int top) {
    std::vector<int> candidates;
    // The outermost cells are left out, since clear3x3 would look beyond the band from there. A
    // score below 0 marks a cell that cannot be reached.
    for (int r = band.y0 + 1; r < band.y1; ++r)
        for (int c = band.x0 + 1; c < band.x1; ++c) {
            const int cell = r * LEVEL_COLUMNS + c;
            if (score[cell] >= 0 && clear3x3(c, r) && farFromThings(c, r, 4))
                candidates.push_back(cell);
        }
    if (candidates.empty()) return -1;
    // Stable, so equal scores stay in row order and the same seed picks the same cell with any
    // standard library.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return score[a] > score[b]; });
    // At least one candidate stays in the draw: of 250 the best 12 per cent are 30, but 10 per
    // cent of 5 would round down to none.
    const int count = std::max(1, static_cast<int>(candidates.size()) * top / 100);
    const int cell = candidates[random_.between(0, count - 1)];
    level_.cells[cell] = code;
    // Recorded so that everything placed later, in this band or the next, keeps its distance.
    things_.push_back(cell);
    return cell;
}

void Generator::placeItems(const Rect& band, const std::vector<int>& entry,
                           const std::vector<int>& exit, int keys) {
    // Both searches stop at closed doors, so whatever is placed by these distances can be reached
    // from the entry without opening one. That keeps a band's keys on the near side of its doors.
    // Without an exit, in the last band, the entry's distances serve for both.
    const std::vector<int> fromEntry = distancesFrom(entry, band);
    const std::vector<int> fromExit = exit.empty() ? fromEntry : distancesFrom(exit, band);
    // Keys lie off the way from the entry to the exit, in the far corners.
    std::vector<int> hidden(LEVEL_CELLS, -1);
    // The nearer of the two ends counts in full, and a quarter of the way from the entry is added,
    // which favours the far end. A cell 40 from the entry and 60 from the exit scores 40 + 10 =
    // 50; with the distances swapped it scores 40 + 15 = 55.
    for (int i = 0; i < LEVEL_CELLS; ++i)
        if (fromEntry[i] >= 0 && fromExit[i] >= 0)
            hidden[i] = std::min(fromEntry[i], fromExit[i]) + fromEntry[i] / 4;
    // Keys go first, while the best hiding places are free; items then take what is left at the
    // required distance.
    for (int k = 0; k < keys; ++k) placeOne(band, KEY, hidden, 12);
    // A smaller `top` hides an item better: the one HUGE goes among the best tenth, SMALL nearly
    // anywhere. A band gets up to 26 items.
    const struct {
        std::uint8_t code;
        int count;
        int top;
    } items[] = {{SCORE, 12, 60}, {SMALL, 7, 90}, {MEDIUM, 4, 50}, {LARGE, 2, 25}, {HUGE, 1, 10}};
    for (const auto& item : items)
        for (int i = 0; i < item.count; ++i) placeOne(band, item.code, hidden, item.top);
}

Level Generator::run() {
    // Only the level is reset here; rooms_ and things_ would carry over, so a Generator is meant
    // for one run.
    level_ = Level{};  // all wall
    std::vector<int> entry;
    for (int band = 0; band < BANDS; ++band) {
        const int y0 = TOP + band * (BAND_ROWS + 1);
        const Rect whole{LEFT, y0, RIGHT, y0 + BAND_ROWS - 1};
        // Odd bands have a treasure room at the right. Their main part ends at RIGHT - 9, column
        // RIGHT - 8 stays wall, and the room takes the last eight columns.
        const bool vault = band % 2 == 1 || band == BANDS - 1;
        const Rect main{LEFT, y0, vault ? RIGHT - VAULT_WIDTH - 1 : RIGHT, whole.y1};
        fill(main, FLOOR);
        // rooms_ holds the earlier bands' rooms too; this index keeps them from being furnished
        // twice.
        const std::size_t firstRoom = rooms_.size();
        split(main);
        // The way in from the band above stays open whatever the walls did.
        for (int cell : entry) level_.cells[cell] = FLOOR;
        for (std::size_t i = firstRoom; i < rooms_.size(); ++i) furnish(rooms_[i]);
        // Needed a second time, since furnish may have put plants or rubble on the entry cells.
        for (int cell : entry) level_.cells[cell] = FLOOR;
        if (band == 0) {
            // The start: in the leftmost rooms, on clear floor.
            const Rect& room = rooms_[firstRoom];
            for (int tries = 0; tries < 1000 && entry.empty(); ++tries) {
                const int c = random_.between(room.x0 + 1, room.x1 - 1);
                // Stops two rows short of the room's edge so that the floor test at r + 2 stays
                // inside the room.
                const int r = random_.between(room.y0 + 1, room.y1 - 2);
                if (!clear3x3(c, r) || at(c, r + 2) != FLOOR) continue;
                set(c, r, START);
                things_.push_back(r * LEVEL_COLUMNS + c);
                entry.push_back(r * LEVEL_COLUMNS + c);
            }
            // A few items in sight of the start show new players what to look for.
            const std::vector<int> anywhere(LEVEL_CELLS, 0);
            for (std::uint8_t code : {SCORE, SMALL, SCORE}) placeOne(room, code, anywhere, 100);
        }
        int keys = 0;
        if (vault) {
            const Rect room{RIGHT - VAULT_WIDTH + 1, y0, RIGHT, whole.y1};
            fill(room, FLOOR);
            // The pillars take the middle two of the room's eight columns, leaving three free on
            // each side. In 23 rows there is space for four.
            for (int r = room.y0 + 2; r + 1 <= room.y1 - 2; r += 5)
                fill({room.x0 + 3, r, room.x0 + 4, r + 1}, BLOCK);
            std::vector<int> doorRows;
            // The door is two cells high and needs floor on both sides in both rows. Plants and
            // walls are already in place, so rows they block at the main part's edge are left out.
            for (int r = room.y0 + 1; r + 1 < room.y1; ++r)
                if (at(room.x0 - 2, r) == FLOOR && at(room.x0 - 2, r + 1) == FLOOR &&
                    at(room.x0, r) == FLOOR && at(room.x0, r + 1) == FLOOR)
                    doorRows.push_back(r);
            if (!doorRows.empty()) {
                const int r = doorRows[random_.between(0, static_cast<int>(doorRows.size()) - 1)];
                set(room.x0 - 1, r, DOOR);
                set(room.x0 - 1, r + 1, DOOR);
                things_.push_back(r * LEVEL_COLUMNS + room.x0 - 1);
                // Counted only once a door is set, so the band gets as many keys as it has doors
                // to open.
                ++keys;
                // One HUGE, then two SCORE, then two LARGE, each only if a clear spot is left.
                for (int i = 0; i < 5; ++i)
                    placeOne(room, i == 0 ? HUGE : (i < 3 ? SCORE : LARGE),
                             std::vector<int>(LEVEL_CELLS, 0), 100);
            }
        }
        std::vector<int> exit;
        if (band + 1 < BANDS) {
            // The door down to the next band, at the end this band was not
            // entered from: the right end for even bands, the left for odd.
            const int wallRow = whole.y1 + 1;
            std::vector<int> fits;
            for (int c = main.x0; c + 1 <= main.x1; ++c) {
                // Both ends of the door must lie over the next band's rooms,
                // clear of the treasure room at its right.
                const int last = RIGHT - VAULT_WIDTH - 4;
                // Even bands run the full width, but the next band has a treasure room at its
                // right. The door therefore ends at RIGHT - 12 at the latest, three columns short
                // of that band's main part's edge. For odd bands it starts within the first 40
                // columns.
                const bool endOk =
                    band % 2 == 0 ? c > last - 40 && c + 1 <= last : c < main.x0 + 40;
                if (!endOk || at(c, wallRow - 1) != FLOOR || at(c + 1, wallRow - 1) != FLOOR)
                    continue;
                fits.push_back(c);
            }
            const int c = fits.empty()
                              ? (band % 2 == 0 ? main.x1 - 3 : main.x0 + 2)
                              : fits[random_.between(0, static_cast<int>(fits.size()) - 1)];
            set(c, wallRow - 1, FLOOR);
            set(c + 1, wallRow - 1, FLOOR);
            set(c, wallRow, DOOR);
            set(c + 1, wallRow, DOOR);
            // The cells under the door belong to the next band; keep them floor.
            set(c, wallRow + 1, FLOOR);
            set(c + 1, wallRow + 1, FLOOR);
            things_.push_back(wallRow * LEVEL_COLUMNS + c);
            // The floor cells just above the door: the way out, from which placeItems measures.
            exit = {(wallRow - 1) * LEVEL_COLUMNS + c, (wallRow - 1) * LEVEL_COLUMNS + c + 1};
            ++keys;
            placeItems(main, entry, exit, keys);
            // The floor cells just below the door. The next round keeps them open and measures its
            // distances from them, so this may change only after placeItems has used the old
            // entry.
            entry = {(wallRow + 1) * LEVEL_COLUMNS + c, (wallRow + 1) * LEVEL_COLUMNS + c + 1};
        } else {
            placeItems(main, entry, exit, keys);
        }
    }
    return level_;
}

}  // namespace

// A new Generator for each call, so no rooms or things from an earlier maze affect this one.
Level generateMaze(std::uint64_t seed) { return Generator(seed).run(); }
