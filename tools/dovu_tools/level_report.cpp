// SPDX-FileCopyrightText: 2026 The dovu developers
// SPDX-License-Identifier: GPL-2.0-or-later

#include "dovu_tools/level_report.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <queue>
#include <sstream>

namespace {

// Walks a level's main route in simulation and turns the walk into figures, readable lines and an
// input script. reportLevel gives a Walker its own copy of the map, where it alternates between
// finding a path and walking it, opening doors in the checker's order. Walking clears items and
// doors from that copy, so later searches see the changed map, and what is met goes straight into
// the shared LevelReport. Dead ends are measured afterwards on the unwalked map with its doors
// opened. The formatting and script functions work from the report alone.
constexpr std::uint8_t START = 0, WALL = 1, FLOOR = 2, KEY = 3, DOOR = 4, SCORE = 8, BLOCK = 48;
// Steps onto a heart or a gem cost a little less, so that among paths of
// one length the walker takes the one past the items an author laid out.
constexpr int STEP_COST = 64, ITEM_STEP_COST = 63;

// Any other code, known or not, counts as passable. pathTo makes one exception: the cells of the
// door being opened.
bool blocks(std::uint8_t code) { return code == WALL || code == DOOR || code == BLOCK; }
int vitalityOf(std::uint8_t code) {
    switch (code) {
        case 5: return 5000;
        case 6: return 10000;
        case 7: return 20000;
        case 10: return 50000;
        default: return 0;
    }
}
// Keys are left out, so a step onto one costs pathTo the full STEP_COST; isPickUp adds them for
// counting.
bool isReward(std::uint8_t code) { return code == SCORE || vitalityOf(code) > 0; }
bool isPickUp(std::uint8_t code) { return code == KEY || isReward(code); }

std::string at(int cell) {
    return "(" + std::to_string(cell % LEVEL_COLUMNS) + ", " +
           std::to_string(cell / LEVEL_COLUMNS) + ")";
}

template <typename Visit>
void forNeighbours(int cell, Visit visit) {
    // The edge tests keep a sideways step from wrapping: cell 319 ends row 0, and 320 starts row 1
    // at the other side of the map.
    const int c = cell % LEVEL_COLUMNS, r = cell / LEVEL_COLUMNS;
    if (c > 0) visit(cell - 1);
    if (c + 1 < LEVEL_COLUMNS) visit(cell + 1);
    if (r > 0) visit(cell - LEVEL_COLUMNS);
    if (r + 1 < LEVEL_ROWS) visit(cell + LEVEL_COLUMNS);
}

// Cells edge-joined to `cell` that hold its code.
std::vector<int> groupOf(const std::vector<std::uint8_t>& map, int cell) {
    const std::uint8_t code = map[cell];
    std::vector<int> group = {cell}, todo = {cell};
    std::vector<bool> seen(LEVEL_CELLS, false);
    seen[cell] = true;
    while (!todo.empty()) {
        const int here = todo.back();
        todo.pop_back();
        forNeighbours(here, [&](int n) {
            if (!seen[n] && map[n] == code) {
                // Marked when queued, not when taken out, so that each cell enters the group once.
                seen[n] = true;
                group.push_back(n);
                todo.push_back(n);
            }
        });
    }
    return group;
}

std::vector<bool> reachable(const std::vector<std::uint8_t>& map, int from) {
    std::vector<bool> in(LEVEL_CELLS, false);
    std::vector<int> todo = {from};
    // The first cell is taken in without a test. Closed doors stop the search, so the result
    // depends on which ones the walker has opened so far.
    in[from] = true;
    while (!todo.empty()) {
        const int here = todo.back();
        todo.pop_back();
        forNeighbours(here, [&](int n) {
            if (!in[n] && !blocks(map[n])) {
                in[n] = true;
                todo.push_back(n);
            }
        });
    }
    return in;
}

class Walker {
   public:
    // The map comes by value, so clearing cells leaves the caller's map whole. The report is held
    // by reference and must outlive the walker. The start goes into the route at once, which makes
    // the route one entry longer than the number of cells walked.
    Walker(std::vector<std::uint8_t> map, int start, LevelReport& report)
        : map_(std::move(map)), here_(start), report_(report) {
        report_.route.push_back(start);
    }

    // The shortest way from here to a cell for which `goal` holds, entering
    // only passable cells and those of `door`; empty when there is none.
    std::vector<int> pathTo(const std::function<bool(int)>& goal, int door) const {
        // Dijkstra's search over step costs. Each item cell saves one unit: ten plain steps cost
        // 640, ten with two item cells 638. `previous` links each cell to the one it was reached
        // from, so that the way can be read back from the goal.
        std::vector<int> cost(LEVEL_CELLS, -1), previous(LEVEL_CELLS, -1);
        std::vector<bool> done(LEVEL_CELLS, false);
        using Entry = std::pair<int, int>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
        cost[here_] = 0;
        queue.push({0, here_});
        while (!queue.empty()) {
            // Plain copies, not a structured binding: the lambda below takes them.
            const int c = queue.top().first;
            const int cell = queue.top().second;
            queue.pop();
            // A cell is queued again whenever a cheaper way to it turns up; the dearer entries
            // come out later and are dropped here.
            if (done[cell]) continue;
            done[cell] = true;
            // The walker's own cell never counts as the goal, so a path that is found has at least
            // one cell and cannot be mistaken for the empty result.
            if (cell != here_ && goal(cell)) {
                std::vector<int> path;
                // The path leaves out the cell the walker stands on and ends on the goal, which is
                // the form walk needs.
                for (int p = cell; p != here_; p = previous[p]) path.push_back(p);
                std::reverse(path.begin(), path.end());
                return path;
            }
            forNeighbours(cell, [&](int n) {
                const std::uint8_t code = map_[n];
                // The door's cells are the ones useDoor marked; `door` itself is only tested for
                // being set. Call useDoor with the same door before searching.
                if (blocks(code) && !(code == DOOR && inGroup(n, door))) return;
                const int next = c + (isReward(code) ? ITEM_STEP_COST : STEP_COST);
                if (cost[n] < 0 || next < cost[n]) {
                    cost[n] = next;
                    previous[n] = cell;
                    queue.push({next, n});
                }
            });
        }
        return {};
    }

    // Enters the path's cells one by one; the first must be a neighbour of `here_`. The tile code
    // is read from the current map, so the remaining cells of a group already taken count as plain
    // floor and give nothing a second time.
    void walk(const std::vector<int>& path) {
        for (int cell : path) {
            report_.route.push_back(cell);
            report_.frames += FRAMES_PER_CELL;
            ++bare_;
            const std::uint8_t code = map_[cell];
            if (code == DOOR) {
                // Opening a door uses up a key but is no pick-up, so the bare stretch runs on
                // through it. The caller sees to it that a key is held.
                ++report_.frames;
                --keys_;
                report_.doorCells.push_back(cell);
                // The door cell is already in the route, so its index is the size less one. The
                // indices rise, and walkEvents relies on that.
                report_.doorSteps.push_back(report_.route.size() - 1);
                clear(cell);
            } else if (isPickUp(code)) {
                // This must come before the gain is added, or the low point is missed. If an item
                // worth 5000 lies on the 50th cell and no door came before, 800 frames have
                // passed: 399200 is noted, and only then do the 5000 count.
                noteVitality(cell);
                clear(cell);
                ++report_.pickUps;
                if (code == KEY) ++keys_;
                if (code == SCORE) report_.score += 1000;
                gained_ += vitalityOf(code);
                bare_ = 0;
            }
            if (bare_ > report_.longestBare) {
                report_.longestBare = bare_;
                // Counts back to the cell where the stretch began: after three bare cells from the
                // start the route has four entries, and 4 - 3 - 1 = 0 is the start. A later
                // stretch of equal length does not replace the first.
                report_.longestBareFrom = report_.route[report_.route.size() - bare_ - 1];
            }
            here_ = cell;
        }
    }

    // Vitality falls between pick-ups, so its lowest values are found just
    // before each one and at the end.
    void noteVitality(int cell) {
        const int vitality = START_VITALITY - report_.frames + gained_;
        if (vitality < report_.lowestVitality) {
            report_.lowestVitality = vitality;
            report_.lowestVitalityAt = cell;
        }
        // Overwritten at each call, so it is the final value only once reportLevel has made its
        // last call at the end of the walk.
        report_.finalVitality = vitality;
    }

    bool inGroup(int cell, int door) const { return door >= 0 && doorGroup_[cell]; }
    // Marks the whole door that the cell `door` belongs to, so that a door two cells wide can be
    // entered by either cell. The marks come from the map as it stands, so this has to run while
    // the door is still closed; -1 removes them.
    void useDoor(int door) {
        doorGroup_.assign(LEVEL_CELLS, false);
        if (door >= 0)
            for (int cell : groupOf(map_, door)) doorGroup_[cell] = true;
    }
    void clear(int cell) {
        // groupOf returns a finished list, so changing the map inside the loop cannot cut the
        // group short.
        for (int c : groupOf(map_, cell)) map_[c] = FLOOR;
    }

    const std::vector<std::uint8_t>& map() const { return map_; }
    int here() const { return here_; }
    int keys() const { return keys_; }

   private:
    std::vector<std::uint8_t> map_;
    std::vector<bool> doorGroup_ = std::vector<bool>(LEVEL_CELLS, false);
    int here_;
    int keys_ = 0;
    // Vitality from items taken so far; noteVitality sets it against the frames spent.
    int gained_ = 0;
    // Cells entered since the last pick-up, or since the start.
    int bare_ = 0;
    LevelReport& report_;
};

// Parts of the map entered through one cell only that do not lead on to
// `target`: with every door open, the subtrees of a depth-first walk from
// the start that hang from their parent alone (low link at or below it).
std::vector<DeadEnd> findDeadEnds(const std::vector<std::uint8_t>& map, int start, int target) {
    // `order` numbers the cells as they are first met, and `low` is the smallest number that a
    // cell's subtree touches by an edge. The walk keeps its own stack because it can nest
    // thousands of cells deep in open rooms.
    std::vector<int> order(LEVEL_CELLS, -1), low(LEVEL_CELLS, 0), size(LEVEL_CELLS, 1);
    std::vector<int> byOrder;
    std::vector<bool> holdsTarget(LEVEL_CELLS, false);
    struct Frame {
        int cell, parent, next;
    };
    std::vector<Frame> stack = {{start, -1, 0}};
    order[start] = low[start] = 0;
    byOrder.push_back(start);
    std::vector<std::pair<int, int>> hanging;  // (entrance, first cell)
    while (!stack.empty()) {
        Frame& f = stack.back();
        const int c = f.cell % LEVEL_COLUMNS, r = f.cell / LEVEL_COLUMNS;
        const int next[4] = {c > 0 ? f.cell - 1 : -1, c + 1 < LEVEL_COLUMNS ? f.cell + 1 : -1,
                             r > 0 ? f.cell - LEVEL_COLUMNS : -1,
                             r + 1 < LEVEL_ROWS ? f.cell + LEVEL_COLUMNS : -1};
        if (f.next < 4) {
            const int n = next[f.next++];
            if (n < 0 || n == f.parent || map[n] == WALL || map[n] == BLOCK) continue;
            if (order[n] >= 0) {
                // Touching a cell met earlier means there may be a second way round, so its number
                // lowers the link.
                low[f.cell] = std::min(low[f.cell], order[n]);
                continue;
            }
            order[n] = low[n] = static_cast<int>(byOrder.size());
            byOrder.push_back(n);
            // The push can move the stack's storage and leave `f` dangling, so nothing may use `f`
            // after it.
            stack.push_back({n, f.cell, 0});
            continue;
        }
        // Copied because the pop ends the frame's life, while its cell is still needed to pass the
        // results up to the parent.
        const Frame done = f;
        stack.pop_back();
        if (done.cell == target) holdsTarget[done.cell] = true;
        if (stack.empty()) break;
        Frame& parent = stack.back();
        low[parent.cell] = std::min(low[parent.cell], low[done.cell]);
        size[parent.cell] += size[done.cell];
        if (holdsTarget[done.cell]) holdsTarget[parent.cell] = true;
        // Equal numbers count too: the subtree then reaches back to its parent but to nothing
        // earlier, so the parent is its one way in. A one-cell niche is a dead end of size 1,
        // while a room behind a passage two cells wide has two ways in and is not one.
        if (low[done.cell] >= order[parent.cell] && !holdsTarget[done.cell])
            hanging.push_back({parent.cell, done.cell});
    }
    // Sorting by number puts an enclosing subtree before those inside it. The cells of a subtree
    // have consecutive numbers: with first number 10 and size 5 it covers 10 to 14, so an entry at
    // 12 is dropped and one at 15 starts a new dead end.
    std::sort(hanging.begin(), hanging.end(),
              [&](const auto& a, const auto& b) { return order[a.second] < order[b.second]; });
    std::vector<DeadEnd> ends;
    int coveredUntil = -1;  // a dead end inside another is part of it
    for (const auto& [entrance, first] : hanging) {
        if (order[first] < coveredUntil) continue;
        DeadEnd end{entrance, size[first], false};
        for (int i = order[first]; i < order[first] + size[first]; ++i)
            end.reward = end.reward || isPickUp(map[byOrder[i]]);
        coveredUntil = order[first] + size[first];
        ends.push_back(end);
    }
    return ends;
}

std::string seconds(int frames) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(1);
    out << static_cast<double>(frames) / FRAMES_PER_SECOND << " s";
    return out.str();
}

}  // namespace

int LevelReport::rewardedDeadEnds() const {
    return static_cast<int>(
        std::count_if(deadEnds.begin(), deadEnds.end(), [](const DeadEnd& d) { return d.reward; }));
}

LevelReport reportLevel(const Level& level, const CheckReport& check) {
    LevelReport report;
    const auto startAt = std::find(level.cells.begin(), level.cells.end(), START);
    if (startAt == level.cells.end()) {
        report.problem = "there is no start marker";
        return report;
    }
    const int start = static_cast<int>(startAt - level.cells.begin());
    std::vector<std::uint8_t> map = level.cells;
    // The start marker gives way to the code of the cell below it; in the bottom row, where there
    // is none, it stays.
    map[start] = start + LEVEL_COLUMNS < LEVEL_CELLS ? map[start + LEVEL_COLUMNS] : START;
    // The walk below relies on one cell for each door, in an order that can be opened, so it does
    // not begin without them.
    if (check.errors > 0 || check.doorOrderCells.size() != static_cast<std::size_t>(check.doors)) {
        report.problem = "the checker finds no order that opens every door";
        return report;
    }
    // The walker gets a copy; `map` keeps its doors and items for the dead-end search at the end.
    Walker walker(map, start, report);
    int keyNumber = 0;
    std::string place = "start";
    std::vector<bool> before;
    for (std::size_t d = 0; d < check.doorOrderCells.size(); ++d) {
        const int door = check.doorOrderCells[d];
        const std::string doorName = "door " + std::to_string(d + 1) + " " + at(door);
        // A spare key picked up on an earlier walk will do, so a key is fetched only when none is
        // held.
        if (walker.keys() == 0) {
            walker.useDoor(-1);
            const std::vector<int> path =
                walker.pathTo([&](int cell) { return walker.map()[cell] == KEY; }, -1);
            if (path.empty()) {
                report.problem = "no key left to walk to for " + doorName;
                return report;
            }
            const int from = walker.here();
            walker.walk(path);
            ++keyNumber;
            const std::string key = "key " + std::to_string(keyNumber) + " " + at(walker.here());
            report.legs.push_back(
                {place + " -> " + key, from, walker.here(), static_cast<int>(path.size())});
            place = "key " + std::to_string(keyNumber);
        } else {
            place += " (a key held)";
        }
        walker.useDoor(door);
        // Has to be taken while the last door is still shut. The same search after the walk then
        // shows which cells that door added.
        if (d + 1 == check.doorOrderCells.size()) before = reachable(walker.map(), walker.here());
        // Doors other than this one stay shut to the search. It stops at the first cell of the
        // door it reaches, so the path ends on the door.
        const std::vector<int> path = walker.pathTo(
            [&](int cell) { return walker.map()[cell] == DOOR && walker.inGroup(cell, door); },
            door);
        if (path.empty()) {
            report.problem = "no way to " + doorName;
            return report;
        }
        const int from = walker.here();
        walker.walk(path);
        report.legs.push_back(
            {place + " -> " + doorName, from, walker.here(), static_cast<int>(path.size())});
        place = "door " + std::to_string(d + 1);
    }
    walker.useDoor(-1);
    // The vault: what the last door opened onto.
    if (!before.empty()) {
        const std::vector<bool> after = reachable(walker.map(), walker.here());
        // Read from the level as given, since the door is already floor on the walker's map.
        const std::vector<int> lastDoor = groupOf(level.cells, check.doorOrderCells.back());
        for (int cell = 0; cell < LEVEL_CELLS; ++cell)
            if (after[cell] && !before[cell] &&
                std::find(lastDoor.begin(), lastDoor.end(), cell) == lastDoor.end())
                report.vault.push_back(cell);
    }
    int target = walker.here();
    if (!report.vault.empty()) {
        // The mean position may fall on a pillar or outside an uneven room, so the vault cell
        // nearest to it is the target. On a tie the lowest index wins: for columns 10 to 13 of one
        // row the mean is 11.5, and column 11 is taken.
        double mc = 0, mr = 0;
        for (int cell : report.vault) {
            mc += cell % LEVEL_COLUMNS;
            mr += cell / LEVEL_COLUMNS;
        }
        mc /= static_cast<double>(report.vault.size());
        mr /= static_cast<double>(report.vault.size());
        double best = 1e18;
        for (int cell : report.vault) {
            const double dc = cell % LEVEL_COLUMNS - mc, dr = cell / LEVEL_COLUMNS - mr;
            if (dc * dc + dr * dr < best) {
                best = dc * dc + dr * dr;
                target = cell;
            }
        }
        const std::vector<int> path = walker.pathTo([&](int cell) { return cell == target; }, -1);
        const int from = walker.here();
        walker.walk(path);
        report.legs.push_back({place + " -> vault " + at(target), from, walker.here(),
                               static_cast<int>(path.size())});
    }
    // Vitality has gone on falling since the last pick-up, so the end of the walk needs a reading
    // of its own.
    walker.noteVitality(walker.here());
    report.complete = true;
    // Built from the unwalked map, so items the walker took still count as rewards, and keys do
    // too.
    std::vector<std::uint8_t> open = map;
    for (std::uint8_t& code : open)
        if (code == DOOR) code = FLOOR;
    report.deadEnds = findDeadEnds(open, start, target);
    return report;
}

std::string formatLevelReport(const LevelReport& report, const std::string& name) {
    std::ostringstream out;
    if (!report.complete) {
        out << name << ": report: the main route cannot be walked: " << report.problem << '\n';
        return out.str();
    }
    auto walk = [](int cells) {
        return std::to_string(cells) + " cells, " + seconds(cells * FRAMES_PER_CELL);
    };
    for (const RouteLeg& leg : report.legs)
        out << name << ": walk " << leg.what << ": " << walk(leg.cells) << '\n';
    // The start is not walked to, hence the one less. The time is for the cells alone, without the
    // extra frame of each door.
    out << name << ": main route: " << walk(static_cast<int>(report.route.size()) - 1) << ", "
        << report.doorCells.size() << " door(s), " << report.pickUps << " pick-up(s), score "
        << report.score << '\n';
    out << name << ": longest stretch without a pick-up: " << walk(report.longestBare) << ", from "
        << at(report.longestBareFrom) << '\n';
    out << name << ": vitality along the main route: " << START_VITALITY << " at the start, lowest "
        << report.lowestVitality << " before " << at(report.lowestVitalityAt) << ", "
        << report.finalVitality << " in the vault\n";
    out << name << ": dead ends: " << report.deadEnds.size() << ", " << report.rewardedDeadEnds()
        << " with a reward";
    std::string empty;
    int listed = 0;
    // `listed` rises only for ends without a reward, so up to eight of those are named, while the
    // count above covers them all.
    for (const DeadEnd& end : report.deadEnds)
        if (!end.reward && listed++ < 8) empty += " " + at(end.entrance);
    if (!empty.empty()) out << "; empty, entered from:" << empty;
    out << '\n';
    return out.str();
}

namespace {

struct Event {
    int frame;
    int order;
    std::string text;
};

// Press and release events walking `report.route`, from frame `first` on;
// `doorFrames` adds the frame each door costs its opener.
void walkEvents(const LevelReport& report, int first, bool doorFrames, const char* keys[4],
                std::vector<Event>& events) {
    int frame = first;
    std::size_t doorIndex = 0;
    std::size_t i = 1;
    while (i < report.route.size()) {
        // Neighbouring route entries differ by 1 or LEVEL_COLUMNS. Equal steps in a row become one
        // press and one release, even where one leg ends and the next begins.
        const int step = report.route[i] - report.route[i - 1];
        // These numbers index `keys`, so both key tables in scriptEvents must run down, up, left,
        // right.
        const int direction = step == LEVEL_COLUMNS    ? 0
                              : step == -LEVEL_COLUMNS ? 1
                              : step == -1             ? 2
                                                       : 3;
        int length = 0;
        while (i < report.route.size() && report.route[i] - report.route[i - 1] == step) {
            length += FRAMES_PER_CELL;
            // Three cells to the right from frame 2 are released at frame 50, or at 51 if one of
            // them is a door and `doorFrames` is set.
            if (doorIndex < report.doorSteps.size() && report.doorSteps[doorIndex] == i) {
                ++doorIndex;
                if (doorFrames) ++length;
            }
            ++i;
        }
        // The list's size serves as the event's order. A turn releases one key and presses the
        // next in the same frame, and this number keeps the release first.
        events.push_back(
            {frame, static_cast<int>(events.size()), std::string("press ") + keys[direction]});
        frame += length;
        events.push_back(
            {frame, static_cast<int>(events.size()), std::string("release ") + keys[direction]});
    }
}

std::vector<Event> scriptEvents(const LevelReport& report, int partnerDelay) {
    static const char* one[4] = {"s", "w", "a", "d"};
    static const char* two[4] = {"down", "up", "left", "right"};
    std::vector<Event> events = {{1, 0, "press p"}, {2, 1, "release p"}};
    if (partnerDelay > 0) {
        events.push_back({1, 2, "press del"});
        events.push_back({2, 3, "release del"});
    }
    walkEvents(report, 2, true, one, events);
    // Player 2 pays no door frames, so the gap shrinks by one at each door: a delay of 64 is down
    // to 52 after 12 doors.
    if (partnerDelay > 0) walkEvents(report, 2 + partnerDelay, false, two, events);
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    });
    return events;
}

}  // namespace

std::string routeScript(const LevelReport& report, int partnerDelay,
                        const std::vector<std::string>& header) {
    // `complete` is not looked at: a report whose walk broke off gives a script for the part
    // walked.
    std::ostringstream out;
    for (const std::string& line : header) out << "# " << line << '\n';
    for (const Event& e : scriptEvents(report, partnerDelay))
        out << e.frame << ' ' << e.text << '\n';
    return out.str();
}

int routeScriptFrames(const LevelReport& report, int partnerDelay) {
    // Joining alone makes two events, so the list is never empty, even for a route without steps.
    return scriptEvents(report, partnerDelay).back().frame;
}
