#include "run/saved_game.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/game_state.h"
#include "gfx/display.h"
#include "machine/platform.h"
#include "run/digest.h"
#include "run/output_file.h"

namespace {

constexpr char MAGIC[8] = {'D', 'O', 'V', 'U', 'S', 'A', 'V', 'E'};
constexpr std::size_t HEADER_BYTES = 8 + 2 + 32 + 4 + 4;
constexpr std::size_t CHECKSUM_BYTES = 32;
std::uint32_t getNumber(const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return value;
}

}  // namespace

std::vector<std::uint8_t> encodeSave(const GameSnapshot& snapshot, const DataDigest& data) {
    const std::size_t length = snapshot.bytes.size();
    std::vector<std::uint8_t> out(HEADER_BYTES + length + CHECKSUM_BYTES, 0);
    std::uint8_t* at = out.data();
    const auto put = [&at](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::memcpy(at, MAGIC, sizeof MAGIC);
    at += sizeof MAGIC;
    put(SAVE_FORMAT_VERSION, 2);
    std::memcpy(at, data.data(), data.size());
    at += data.size();
    put(static_cast<std::uint32_t>(game.frameCounter), 4);
    put(length, 4);
    if (length > 0) std::memcpy(at, snapshot.bytes.data(), length);
    at += length;
    Sha256Sum sum;
    sha256({ByteSpan(out.data(), HEADER_BYTES + length)}, sum);
    std::memcpy(at, sum.data(), sum.size());
    return out;
}

bool decodeSave(const std::vector<std::uint8_t>& bytes, const DataDigest& data,
                GameSnapshot& snapshot, std::string& why) {
    if (bytes.size() < 8 || std::memcmp(bytes.data(), MAGIC, 8) != 0) {
        why = "not a dovu saved game";
        return false;
    }
    if (bytes.size() < HEADER_BYTES + CHECKSUM_BYTES) {
        why = "the saved game is cut short";
        return false;
    }
    const std::uint32_t version = getNumber(bytes.data() + 8, 2);
    if (version != SAVE_FORMAT_VERSION) {
        why = "a saved game of format version " + std::to_string(version) +
              "; this dovu reads version " + std::to_string(SAVE_FORMAT_VERSION);
        return false;
    }
    // Compared as the room left after the header and checksum, so a length
    // near 4 GiB cannot wrap a 32-bit size.
    const std::uint64_t room = bytes.size() - HEADER_BYTES - CHECKSUM_BYTES;
    const std::uint64_t stated = getNumber(bytes.data() + HEADER_BYTES - 4, 4);
    if (stated > room) {
        why = "the saved game is cut short";
        return false;
    }
    if (stated < room) {
        why = "the saved game has bytes after its end";
        return false;
    }
    const auto length = static_cast<std::size_t>(stated);
    Sha256Sum sum;
    sha256({ByteSpan(bytes.data(), HEADER_BYTES + length)}, sum);
    if (std::memcmp(sum.data(), bytes.data() + HEADER_BYTES + length, CHECKSUM_BYTES) != 0) {
        why = "the saved game is damaged (its checksum does not match)";
        return false;
    }
    if (std::memcmp(bytes.data() + 10, data.data(), data.size()) != 0) {
        why = "the saved game was made with other data files (" + dataFileList() + ")";
        return false;
    }
    snapshot.bytes.assign(bytes.begin() + HEADER_BYTES,
                          bytes.begin() + static_cast<std::ptrdiff_t>(HEADER_BYTES + length));
    return true;
}

bool loadSnapshot(const GameSnapshot& snapshot, std::string& why) {
    GameSnapshot before;
    captureGame(before);
    if (!restoreGame(snapshot)) {
        why = "the saved game's contents are not a game of this version";
        return false;
    }
    // Start-up makes these blocks at these sizes and the rules draw into
    // them whole; a snapshot that says otherwise is not one the game made.
    const auto sized = [](Block block, std::uint16_t size) {
        return block != nullptr && block->size == size;
    };
    if (!sized(backBuffer, DISPLAY_BYTES) || !sized(workBuffer, DISPLAY_BYTES) ||
        !sized(game.levelMap, DISPLAY_BYTES)) {
        restoreGame(before);
        why = "the saved game's frame buffers or level map are not the game's";
        return false;
    }
    return true;
}

std::string stateFilePath(const char* name) {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/dovu/" + name;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/dovu/" + name;
    return {};
}
