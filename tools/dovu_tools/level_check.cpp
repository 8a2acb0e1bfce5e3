// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/level_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

namespace {

// Checks a level by working out where players can get to and in which order the doors can be
// opened. Checker::run replaces the start marker as the game does, then groups passable cells into
// zones and door cells into doors, with links between the two. It adds the jumps a joining player
// can make through walls, searches the sets of open doors, and checks the cells reached against
// the range the camera allows. Findings gather in one CheckReport, errors first, which
// formatReport turns into text. joinPlacement answers for a single point, using the same free-spot
// rules.
constexpr std::uint8_t START = 0, WALL = 1, FLOOR = 2, KEY = 3, DOOR = 4, BLOCK = 48;
// World positions are in pixels, 16 to a cell.
constexpr int WORLD_WIDTH = LEVEL_COLUMNS * 16;
constexpr int WORLD_HEIGHT = LEVEL_ROWS * 16;
// The door-order search looks at this many sets of open doors at most; on
// levels with very many doors at fewer, to keep its memory and depth small.
constexpr std::size_t SEARCH_BUDGET = 200000;
constexpr std::size_t SEARCH_BUDGET_MANY_DOORS = 2000;
constexpr std::size_t MANY_DOORS = 64;

// Everything but walls, doors and blocks lets players through, and that includes codes the game
// does not know.
bool passable(std::uint8_t code) { return code != WALL && code != DOOR && code != BLOCK; }
// Keys count as items, doors do not. Each of these codes is passable, so an item lies inside some
// zone.
bool isItem(std::uint8_t code) {
    return code == KEY || code == 5 || code == 6 || code == 7 || code == 8 || code == 10;
}
bool known(std::uint8_t code) { return code <= 11 || code == BLOCK; }

// Both members describe the same grouping: cell c belongs to cells[id[c]]. Each list is sorted, so
// its front is the group's first cell in row order and stands for the group in messages.
struct Groups {
    std::vector<int> id;  // per cell, -1 outside every group
    std::vector<std::vector<int>> cells;
};

// Edge-joined groups of cells for which `member` holds.
template <typename Member>
Groups groupCells(Member member) {
    Groups groups{std::vector<int>(LEVEL_CELLS, -1), {}};
    std::vector<int> stack;
    for (int start = 0; start < LEVEL_CELLS; ++start) {
        // Starts a new group only from a cell that no earlier group has taken.
        if (groups.id[start] >= 0 || !member(start)) continue;
        const int g = static_cast<int>(groups.cells.size());
        groups.cells.emplace_back();
        // A cell is marked when it is pushed, not when it is popped, so it enters the stack once
        // even if several neighbours lead to it.
        groups.id[start] = g;
        stack.push_back(start);
        while (!stack.empty()) {
            const int cell = stack.back();
            stack.pop_back();
            groups.cells[g].push_back(cell);
            const int c = cell % LEVEL_COLUMNS, r = cell / LEVEL_COLUMNS;
            const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
            for (const auto& n : next) {
                // The column test also keeps the last cell of one row from joining the first cell
                // of the next, which is its neighbour in the array.
                if (n[0] < 0 || n[0] >= LEVEL_COLUMNS || n[1] < 0 || n[1] >= LEVEL_ROWS) continue;
                const int other = n[1] * LEVEL_COLUMNS + n[0];
                if (groups.id[other] < 0 && member(other)) {
                    groups.id[other] = g;
                    stack.push_back(other);
                }
            }
        }
        std::sort(groups.cells[g].begin(), groups.cells[g].end());
    }
    return groups;
}

// Where the game's free-spot search puts a joining player who starts from a
// point (x, y) that is not free, given for rows y - 1, y and y + 1 the
// largest free x at or left of each x (index x + 8), and `first`, the first
// free point left of x. After placing the player there, the search tries
// again, on its way back, the points one above and below each point it
// passed and the one right of the start; the last free one wins.
std::pair<int, int> landing(int x, int y, const std::vector<int>& up, const std::vector<int>& here,
                            const std::vector<int>& down, int first) {
    // A value equal to x means the point itself is free on that row. The tests go from the last
    // try back to the first: below the start, above it, right of it, then the points passed on the
    // way left.
    const int d = down[x + 8], u = up[x + 8];
    if (d == x) return {x, y + 1};
    if (u == x) return {x, y - 1};
    if (here[x + 9] == x + 1) return {x + 1, y};
    const int best = std::max(d, u);
    // With best equal to first, the point on the player's own row wins. For x = 100, d = 95, u =
    // 97 and first = 96 the answer is (97, y - 1); with first = 97 it is (97, y).
    if (best > first) return {best, d == best ? y + 1 : y - 1};
    return {first, y};
}

// Serves for one check of one level: the members fill up step by step in run, and each step reads
// what earlier ones left. It keeps a reference to the level, which has to outlive it.
class Checker {
   public:
    explicit Checker(const Level& level) : level_(level) {}
    CheckReport run();

   private:
    // A cell of -1 stands for the level as a whole and gives column and row -1. The counts are
    // kept here, so findings should be added through this method alone.
    void add(bool error, int cell, const std::string& message) {
        report_.findings.push_back({error, cell < 0 ? -1 : cell % LEVEL_COLUMNS,
                                    cell < 0 ? -1 : cell / LEVEL_COLUMNS, message});
        (error ? report_.errors : report_.warnings) += 1;
    }
    static std::string at(int cell) {
        return "(" + std::to_string(cell % LEVEL_COLUMNS) + ", " +
               std::to_string(cell / LEVEL_COLUMNS) + ")";
    }
    // Division toward zero puts x = -8 in column 0, while x = -16 gives column -1. Outside the map
    // the answer is a code other than floor, so no point there is free.
    std::uint8_t tileAt(int x, int y) const {
        const int c = x / 16, r = y / 16;  // toward zero, as the game divides
        if (c < 0 || c >= LEVEL_COLUMNS || r < 0 || r >= LEVEL_ROWS) return START;
        return map_.at(c, r);
    }
    // The point and four others 7 pixels away must all be plain floor; a key or another item is
    // enough to refuse it. At a cell's corner, x - 7 and y - 7 fall into the cells to the left and
    // above, while x + 7 and y + 7 stay inside.
    bool freeSpot(int x, int y) const {
        return tileAt(x, y) == FLOOR && tileAt(x - 7, y) == FLOOR && tileAt(x + 7, y) == FLOOR &&
               tileAt(x, y - 7) == FLOOR && tileAt(x, y + 7) == FLOOR;
    }

   public:
    // Per x + 8: the largest free x at or left of x on row y, or below -8.
    std::vector<int> freeRowOf(int y, int width) const {
        std::vector<int> last(width);
        // Stands for "none yet". It lies far below -8, the smallest x there is, so callers can
        // test for less than -8.
        int seen = -(1 << 30);
        for (int i = 0; i < width; ++i) {
            if (freeSpot(i - 8, y)) seen = i - 8;
            last[i] = seen;
        }
        return last;
    }
    // Lets joinPlacement ask about a map as it stands, without run and its replacement of the
    // start marker.
    void useMap(const Level& map) { map_ = map; }

   private:
    bool checkStart();
    void checkCodes();
    void findJoinsThroughWalls();
    void solveDoors();
    std::vector<bool> closure(const std::vector<bool>& open, bool withJoins) const;
    void checkReach(const std::vector<bool>& zones, const std::vector<bool>& open);
    void checkCloseGroups();

    const Level& level_;
    Level map_;  // the level as the game has it once the start marker is replaced
    // The first marker in row order; -1 until checkStart finds one.
    int start_ = -1;
    // Passable cells and door cells form separate groups, so doors divide zones until closure
    // joins them.
    Groups zones_, doors_;
    std::vector<std::set<int>> doorZones_;     // zones next to each door group
    std::vector<std::vector<int>> zoneDoors_;  // door groups next to each zone
    std::vector<int> zoneKeys_;                // key groups in each zone
    std::vector<std::set<int>> joins_;         // zone -> zones a joining player may land in
    std::map<std::pair<int, int>, std::pair<int, int>> joinExample_;  // -> (from cell, to cell)
    CheckReport report_;
};

// Answers false only when there is no marker, since the later checks need a place to begin. Other
// faults of the start are reported and the check goes on.
bool Checker::checkStart() {
    for (int i = 0; i < LEVEL_CELLS; ++i) {
        if (level_.cells[i] != START) continue;
        if (start_ < 0) {
            start_ = i;
            continue;
        }
        add(false, i, "a second start marker: players pass through it and it shows picture 28");
    }
    if (start_ < 0) {
        add(true, -1, "there is no start marker (code 0); the game cannot start");
        return false;
    }
    const int c = start_ % LEVEL_COLUMNS, r = start_ / LEVEL_COLUMNS;
    // Below the last row there is no cell to copy, so the marker's own code stands in, which is
    // not floor and leads to the error that follows.
    const std::uint8_t below = r + 1 < LEVEL_ROWS ? level_.at(c, r + 1) : START;
    map_.set(c, r, below);
    if (below != FLOOR)
        add(true, start_,
            "the cell below the start marker is " + tileName(below) +
                "; it must be floor, since the start takes its code and the map is drawn over "
                "picture " +
                std::to_string(below) + " instead of the floor picture");
    // Column 11 puts the camera at 16 and row 7 at 12; column 10 would give 0 and row 6 would give
    // -4. Whether the first player can stand there is only looked at when the camera is in range.
    if (16 * c - 160 < CAMERA_MIN || 16 * r - 100 < CAMERA_MIN)
        add(true, start_,
            "the start is too near the top or left edge: the camera starts at (" +
                std::to_string(16 * c - 160) + ", " + std::to_string(16 * r - 100) +
                ") and the game ends at once (it needs column 11 and row 7 at least)");
    else if (!freeSpot(16 * c, 16 * r))
        add(true, start_,
            "the first player to join would not stand on the start: the start cell, the cell left "
            "of it and the cell above it must all be floor");
    return true;
}

// Reads the level as written, before the start marker is replaced, and gives one warning for each
// unknown code, not for each cell.
void Checker::checkCodes() {
    std::map<int, std::pair<int, int>> unknown;  // code -> (first cell, count)
    for (int i = 0; i < LEVEL_CELLS; ++i) {
        const std::uint8_t code = level_.cells[i];
        if (known(code)) continue;
        // Inserts only when the code is new, so the first cell stays and the line after it just
        // raises the count.
        auto [it, fresh] = unknown.try_emplace(code, i, 0);
        ++it->second.second;
    }
    for (const auto& [code, seen] : unknown)
        add(false, seen.first,
            "unknown tile code " + std::to_string(code) + " in " + std::to_string(seen.second) +
                " cell(s), the first here: it passes and shows only the floor");
}

void Checker::findJoinsThroughWalls() {
    // Every point where the other player's world position can be: the centre
    // anywhere in a passable cell, so the position is the centre - 8.
    const int width = WORLD_WIDTH + 17;  // x from -8 to WORLD_WIDTH + 8
    auto freeRow = [&](int y) { return freeRowOf(y, width); };
    for (int y = -8; y < WORLD_HEIGHT - 8; ++y) {
        bool any = false;
        // Rows of points whose centre lies in a row of solid cells are skipped, as no player can
        // be there; this spares working out three rows of free points.
        const int centreRow = (y + 8) / 16;
        for (int c = 0; c < LEVEL_COLUMNS && !any; ++c)
            any = zones_.id[centreRow * LEVEL_COLUMNS + c] >= 0;
        if (!any) continue;
        const std::vector<int> up = freeRow(y - 1), here = freeRow(y), down = freeRow(y + 1);
        for (int x = -8; x < WORLD_WIDTH - 8; ++x) {
            const int centre = centreRow * LEVEL_COLUMNS + (x + 8) / 16;
            const int from = zones_.id[centre];
            // The other player must be able to stand at this point, so one whose centre is in a
            // wall or door does not count.
            if (from < 0 || here[x + 8] == x) continue;  // no search when the point is free
            // The entry for x - 1, which is the nearest free point strictly left of x. At x = -8
            // there is none, and the index is held at 0 until the next line leaves.
            const int first = here[x + 8 - 1 < 0 ? 0 : x + 8 - 1];
            if (x + 8 - 1 < 0 || first < -8) continue;  // nothing free: placed where it is
            const auto [lx, ly] = landing(x, y, up, here, down, first);
            // A player's corner and centre can lie in different cells: at x = 104 the corner is in
            // column 6 and the centre, at 112, in column 7. Both are taken as places the player
            // may get to.
            const int landCells[2] = {(ly / 16) * LEVEL_COLUMNS + lx / 16,
                                      ((ly + 8) / 16) * LEVEL_COLUMNS + (lx + 8) / 16};
            for (int cell : landCells) {
                if (cell < 0 || cell >= LEVEL_CELLS) continue;
                const int to = zones_.id[cell];
                if (to < 0 || to == from) continue;
                // One example is kept for each pair of zones, the first one found. Joins run one
                // way: landing in a zone does not mean that there is a way back.
                if (joins_[from].insert(to).second) joinExample_[{from, to}] = {centre, cell};
            }
        }
    }
}

// Floods from the start's zone. An open door links all the zones that touch it, and withJoins adds
// the jumps of joining players. The start must lie in a zone, which run makes sure of before it
// gets this far.
std::vector<bool> Checker::closure(const std::vector<bool>& open, bool withJoins) const {
    std::vector<bool> in(zones_.cells.size(), false);
    std::vector<int> todo = {zones_.id[start_]};
    in[todo[0]] = true;
    // Zones each zone is joined to through open doors.
    while (!todo.empty()) {
        const int z = todo.back();
        todo.pop_back();
        // Marks a zone as it is queued, so each is handled once and loops between zones come to an
        // end.
        auto reach = [&](int other) {
            if (!in[other]) {
                in[other] = true;
                todo.push_back(other);
            }
        };
        for (int g : zoneDoors_[z])
            if (open[g])
                for (int other : doorZones_[g]) reach(other);
        if (withJoins)
            for (int other : joins_[z]) reach(other);
    }
    return in;
}

void Checker::solveDoors() {
    const std::size_t doorCount = doors_.cells.size();
    // With more than 64 doors the search may go one call deeper for each door and every key string
    // is as long as the number of doors, hence the smaller limit.
    const std::size_t budget = doorCount > MANY_DOORS ? SEARCH_BUDGET_MANY_DOORS : SEARCH_BUDGET;
    struct Node {
        bool solvable;
        int opened;
    };
    // Remembers the answer for each set of open doors. What is reachable and how many keys are
    // left depend on the set and not on the order, so opening A then B is the same case as B then
    // A.
    std::unordered_map<std::string, Node> seen;
    // These two collect over every set tried, not only over the best game.
    std::vector<bool> everReached(zones_.cells.size(), false), everOpened(doorCount, false);
    std::vector<bool> bestOpen(doorCount, false);
    // Below 0, so the first set, with no doors open, already counts as the best so far.
    int best = -1;
    std::vector<int> bestPath, trapPath, path;
    std::vector<bool> trapOpen;
    bool trapped = false, budgetHit = false;
    std::set<std::pair<int, int>> bypassReported;

    // One character for each door: with doors 0 and 2 of three open, the key is "101".
    auto key = [](const std::vector<bool>& open) {
        std::string k(open.size(), '0');
        for (std::size_t i = 0; i < open.size(); ++i) k[i] = open[i] ? '1' : '0';
        return k;
    };
    // Depth first over the sets of open doors; answers whether every door
    // can still be opened from this set.
    auto search = [&](auto&& self, std::vector<bool>& open, int opened) -> bool {
        if (budgetHit) return false;
        const std::string k = key(open);
        if (auto it = seen.find(k); it != seen.end()) return it->second.solvable;
        // False here only means that the search gave up. The findings further down therefore look
        // at budgetHit before they trust the answer.
        if (seen.size() >= budget) {
            budgetHit = true;
            return false;
        }
        seen[k] = Node{false, opened};
        const std::vector<bool> zones = closure(open, true);
        // The same doors without the jumps through walls, to tell places that can be walked to
        // from those only a joining player gets to.
        const std::vector<bool> walked = closure(open, false);
        // Each open door has used up one key: with three key groups in reach and two doors open,
        // one is left.
        int keys = -opened;
        for (std::size_t z = 0; z < zones.size(); ++z) {
            if (!zones[z]) continue;
            everReached[z] = true;
            keys += zoneKeys_[z];
            if (!walked[z]) continue;
            for (int to : joins_[z]) {
                // A jump is worth a warning only where walking does not lead yet, and once for
                // each pair of zones however many sets of doors show it.
                if (walked[to] || !bypassReported.insert({static_cast<int>(z), to}).second)
                    continue;
                const auto example = joinExample_[{static_cast<int>(z), to}];
                add(false, example.first,
                    "a player who joins while the other stands here appears at " +
                        at(example.second) + ", through the wall, where walking does not lead yet");
            }
        }
        // Strictly more doors are needed to replace the best path, so the first order found of the
        // greatest length is the one reported.
        if (opened > best) {
            best = opened;
            bestPath = path;
            bestOpen = open;
        }
        if (opened == static_cast<int>(doorCount)) return seen[k].solvable = true;
        bool any = false, solvable = false;
        // Without a key left no door is tried, and the set counts as a dead end below.
        for (std::size_t g = 0; g < doorCount && keys > 0 && !budgetHit; ++g) {
            if (open[g]) continue;
            bool near = false;
            for (int z : doorZones_[g]) near = near || zones[z];
            if (!near) continue;
            any = true;
            everOpened[g] = true;
            open[g] = true;
            path.push_back(static_cast<int>(g));
            // The call stands before the "or" on purpose: every branch is searched even after one
            // has worked, because everOpened, everReached and the dead end must cover the other
            // orders too.
            solvable = self(self, open, opened + 1) || solvable;
            path.pop_back();
            // Undoes the step, so the next door is tried from the same set; open and path are
            // shared by all levels of the search.
            open[g] = false;
        }
        if (!any && !trapped) {
            // Nothing more can be opened; remembered in case a better order exists.
            trapped = true;
            trapPath = path;
            trapOpen = open;
        }
        return seen[k].solvable = solvable;
    };
    std::vector<bool> open(doorCount, false);
    const bool solvable = search(search, open, 0);

    auto doorAt = [&](int g) { return doors_.cells[g].front(); };
    // Names each door by its first cell, once as text and once as a cell number, in the order it
    // was opened.
    for (int g : bestPath) {
        report_.doorOrder.push_back(at(doorAt(g)));
        report_.doorOrderCells.push_back(doorAt(g));
    }
    // With every door open, which doors could a player even stand at?
    const std::vector<bool> upper = closure(std::vector<bool>(doorCount, true), true);
    int unexplored = 0, firstUnexplored = -1;
    for (std::size_t g = 0; g < doorCount; ++g) {
        if (everOpened[g]) continue;
        bool near = false;
        for (int z : doorZones_[g]) near = near || upper[z];
        // When the search was cut short, an unopened door that could be stood at is merely
        // unknown, so it is counted for one warning and not called an error.
        if (budgetHit && near) {
            if (unexplored++ == 0) firstUnexplored = doorAt(static_cast<int>(g));
            continue;
        }
        add(true, doorAt(static_cast<int>(g)),
            "this door can never be opened: no order of play brings a player to it with a key");
    }
    if (unexplored > 0)
        add(false, firstUnexplored,
            std::to_string(unexplored) +
                " door(s), the first here, were not opened in the orders "
                "tried; whether any order opens them is not known");
    // Doors that were never opened have their own errors by now. What is left is the case in which
    // each door opens in some game but one game cannot open them all.
    if (!solvable && !budgetHit &&
        std::count(everOpened.begin(), everOpened.end(), true) == static_cast<long>(doorCount))
        add(true, doorAt(0),
            "each door can be opened in some game, but no order of play opens them all: there are "
            "too few keys");
    // A dead end is news only if another order succeeds; otherwise the errors above already say
    // that the doors cannot all be opened.
    if (solvable && trapped && !trapOpen.empty()) {
        std::string order;
        for (int g : trapPath) order += (order.empty() ? "" : ", ") + at(doorAt(g));
        add(false, trapPath.empty() ? doorAt(0) : doorAt(trapPath.back()),
            "keys can run out: opening the doors at " +
                (order.empty() ? std::string("(none)") : order) +
                " in this order leaves doors shut that no key reaches");
    }
    if (budgetHit)
        add(false, -1,
            "too many orders of opening doors to try them all; the door findings cover " +
                std::to_string(budget) + " of them");
    std::vector<bool> allOpen(doorCount, false);
    for (std::size_t g = 0; g < doorCount; ++g) allOpen[g] = everOpened[g];
    // Passes on everything reached in any order of play, so a cell counts even if no single game
    // gets to all of them.
    checkReach(everReached, allOpen);
}

// Takes the zones reached and the doors opened; the cells of an opened door are reachable like any
// others.
void Checker::checkReach(const std::vector<bool>& zones, const std::vector<bool>& open) {
    std::vector<bool> reach(LEVEL_CELLS, false);
    for (std::size_t z = 0; z < zones.size(); ++z)
        if (zones[z])
            for (int cell : zones_.cells[z]) reach[cell] = true;
    for (std::size_t g = 0; g < open.size(); ++g)
        if (open[g])
            for (int cell : doors_.cells[g]) reach[cell] = true;
    int outOfRange = 0, onEdge = 0, firstOut = -1, firstEdge = -1;
    for (int cell = 0; cell < LEVEL_CELLS; ++cell) {
        if (!reach[cell]) continue;
        ++report_.reachableCells;
        const int c = cell % LEVEL_COLUMNS, r = cell / LEVEL_COLUMNS;
        // Edge cells are sorted out first, so that a cell on the edge is not counted a second time
        // as out of the camera's range.
        if (c == 0 || r == 0 || c == LEVEL_COLUMNS - 1 || r == LEVEL_ROWS - 1) {
            if (onEdge++ == 0) firstEdge = cell;
        } else if (c < REACH_MIN_COLUMN || r < REACH_MIN_ROW || c > REACH_MAX_COLUMN ||
                   r > REACH_MAX_ROW) {
            if (outOfRange++ == 0) firstOut = cell;
        }
    }
    if (onEdge > 0)
        add(true, firstEdge,
            "players reach the map's edge here (" + std::to_string(onEdge) +
                " edge cells in all): beyond it every cell lets them through, and the game ends "
                "when the camera follows");
    if (outOfRange > 0)
        add(true, firstOut,
            "players reach " + std::to_string(outOfRange) +
                " cell(s) where the camera leaves its "
                "range and the game ends, the first here; reachable cells must lie in columns " +
                std::to_string(REACH_MIN_COLUMN) + ".." + std::to_string(REACH_MAX_COLUMN) +
                " and rows " + std::to_string(REACH_MIN_ROW) + ".." +
                std::to_string(REACH_MAX_ROW));
    const Groups items = groupCells([&](int cell) { return isItem(map_.cells[cell]); });
    for (const std::vector<int>& group : items.cells) {
        ++report_.items;
        // Items are passable and the cells of a group adjoin, so the group lies in one zone and
        // its first cell answers for all of it.
        if (!reach[group.front()])
            add(false, group.front(),
                "no player can reach this " + tileName(map_.cells[group.front()]));
    }
}

void Checker::checkCloseGroups() {
    // A touch clears the touched code under four points 10 pixels round the
    // player's centre, so a second group of the same code within two cells
    // can vanish with the first, uncounted.
    const Groups groups = groupCells([&](int cell) {
        const std::uint8_t code = map_.cells[cell];
        return isItem(code) || code == DOOR;
    });
    std::set<std::pair<int, int>> reported;
    for (std::size_t g = 0; g < groups.cells.size(); ++g) {
        for (int cell : groups.cells[g]) {
            const int c = cell % LEVEL_COLUMNS, r = cell / LEVEL_COLUMNS;
            // Looks at the square of 5 x 5 cells round each cell, diagonals included, though only
            // cells joined by an edge form a group.
            for (int dr = -2; dr <= 2; ++dr)
                for (int dc = -2; dc <= 2; ++dc) {
                    const int oc = c + dc, orow = r + dr;
                    if (oc < 0 || oc >= LEVEL_COLUMNS || orow < 0 || orow >= LEVEL_ROWS) continue;
                    const int other = orow * LEVEL_COLUMNS + oc;
                    const int h = groups.id[other];
                    // Cells of the same group are meant to go together, and a different code is
                    // not cleared by the touch.
                    if (h < 0 || h == static_cast<int>(g) || map_.cells[other] != map_.cells[cell])
                        continue;
                    // Each pair turns up from both sides and from several cells; storing the
                    // smaller number first makes 2, 5 and 5, 2 the same entry, so one warning is
                    // given.
                    if (!reported
                             .insert({std::min<int>(static_cast<int>(g), h),
                                      std::max<int>(static_cast<int>(g), h)})
                             .second)
                        continue;
                    add(false, cell,
                        "another " + tileName(map_.cells[cell]) + " lies at " + at(other) +
                            ", too near: touching one can clear both, and only one counts");
                }
        }
    }
}

// The order is fixed by what each step needs: zones come after the start is replaced, joins after
// the zones, and the door search after doors, keys and joins.
CheckReport Checker::run() {
    map_ = level_;
    // Done before the start is looked at, so unknown codes are reported even for a level without a
    // marker.
    checkCodes();
    if (!checkStart()) return report_;
    zones_ = groupCells([&](int cell) { return passable(map_.cells[cell]); });
    // A start that takes a wall, door or block from below has nowhere to
    // walk; the finding about the cell below says so already.
    if (zones_.id[start_] < 0) return report_;
    doors_ = groupCells([&](int cell) { return map_.cells[cell] == DOOR; });
    report_.doors = static_cast<int>(doors_.cells.size());
    // Sets, since several cells of one door can touch the same zone.
    doorZones_.assign(doors_.cells.size(), {});
    for (std::size_t g = 0; g < doors_.cells.size(); ++g)
        for (int cell : doors_.cells[g]) {
            const int c = cell % LEVEL_COLUMNS, r = cell / LEVEL_COLUMNS;
            const int next[4][2] = {{c - 1, r}, {c + 1, r}, {c, r - 1}, {c, r + 1}};
            for (const auto& n : next) {
                if (n[0] < 0 || n[0] >= LEVEL_COLUMNS || n[1] < 0 || n[1] >= LEVEL_ROWS) continue;
                const int z = zones_.id[n[1] * LEVEL_COLUMNS + n[0]];
                if (z >= 0) doorZones_[g].insert(z);
            }
        }
    // The same links seen from the zones, so closure can go from a zone straight to its doors.
    zoneDoors_.assign(zones_.cells.size(), {});
    for (std::size_t g = 0; g < doors_.cells.size(); ++g)
        for (int z : doorZones_[g]) zoneDoors_[z].push_back(static_cast<int>(g));
    zoneKeys_.assign(zones_.cells.size(), 0);
    const Groups keys = groupCells([&](int cell) { return map_.cells[cell] == KEY; });
    report_.keys = static_cast<int>(keys.cells.size());
    // Adjoining key cells count as one key. Keys are passable, so such a group lies in a single
    // zone and its first cell is enough to find it.
    for (const std::vector<int>& group : keys.cells) ++zoneKeys_[zones_.id[group.front()]];
    joins_.assign(zones_.cells.size(), {});
    findJoinsThroughWalls();
    solveDoors();
    checkCloseGroups();
    // Brings errors to the front while the findings of each kind keep the order in which the
    // checks made them.
    std::stable_sort(report_.findings.begin(), report_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.error && !b.error; });
    return report_;
}

}  // namespace

CheckReport checkLevel(const Level& level) { return Checker(level).run(); }

// Returns the point itself when it is free, and also when nothing to its left is, as the search
// then leaves the player there. The map is used as given, so a start marker still in it counts as
// not free. x must be at least -8, the first index of the rows.
std::pair<int, int> joinPlacement(const Level& map, int x, int y) {
    Checker checker(map);
    checker.useMap(map);
    const int width = LEVEL_COLUMNS * 16 + 17;
    const std::vector<int> up = checker.freeRowOf(y - 1, width), here = checker.freeRowOf(y, width),
                           down = checker.freeRowOf(y + 1, width);
    if (here[x + 8] == x) return {x, y};
    // At x = -8 there is no point further left, so the value for "none" is used instead of reading
    // before the row.
    const int first = x + 8 - 1 < 0 ? -(1 << 30) : here[x + 7];
    if (first < -8) return {x, y};
    return landing(x, y, up, here, down, first);
}

// Every line begins with the given name. Findings about the whole level show no cell, and the line
// with the door order is left out when no door was opened.
std::string formatReport(const CheckReport& report, const std::string& name) {
    std::ostringstream out;
    for (const Finding& f : report.findings) {
        out << name << ": ";
        if (f.column >= 0) out << "cell " << f.column << "," << f.row << ": ";
        out << (f.error ? "error: " : "warning: ") << f.message << '\n';
    }
    if (!report.doorOrder.empty()) {
        out << name << ": the doors open in this order, for one:";
        for (const std::string& door : report.doorOrder) out << ' ' << door;
        out << '\n';
    }
    out << name << ": " << report.errors << " error(s), " << report.warnings << " warning(s); "
        << report.reachableCells << " cells reachable, " << report.doors << " door(s), "
        << report.keys << " key(s), " << report.items << " item(s)\n";
    return out.str();
}
