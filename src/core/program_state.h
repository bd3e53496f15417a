// All state of one run of the program, and the context that every command receives.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/game_launcher.h"
#include "platform/terminal.h"
#include "ui/screen.h"

namespace mj {

inline constexpr int SLOT_COUNT = 80;

// The tables and scalars of one run. Slots are numbered 1 to 80 through the accessors.
struct ProgramState {
    ProgramState();

    // Base names of the add-on files found, in listing order. Holds every add-on found, also
    // beyond 80, so that known add-ons keep their records whatever their place in the listing.
    std::vector<std::string> diskWads;
    // The real name of each add-on's file, by base name: the file the listing accepted.
    std::unordered_map<std::string, std::string> diskFileNames;
    std::array<std::string, SLOT_COUNT> catalogue;
    std::array<int, SLOT_COUNT> slotFlags{};
    int diskWadCount = 0;
    int warpEpisode = 1;
    int warpMission = 1;
    int selectedSlot = 1;
    int selectedRow = 4;
    int selectedColumn = 7;
    Key lastKey;
    Key commandKey;
    std::string namePad = std::string(8, ' ');

    std::string& record(int slot) { return catalogue[static_cast<std::size_t>(slot - 1)]; }
    const std::string& record(int slot) const {
        return catalogue[static_cast<std::size_t>(slot - 1)];
    }
    int& slotFlag(int slot) { return slotFlags[static_cast<std::size_t>(slot - 1)]; }
    const std::string& diskWad(int slot) const {
        return diskWads[static_cast<std::size_t>(slot - 1)];
    }
    // The slots that hold add-ons after the update: 1 to this, never past 80.
    int addonSlots() const { return diskWadCount < SLOT_COUNT ? diskWadCount : SLOT_COUNT; }
    // Copies a name into namePad: left-justified, padded with blanks or cut to 8.
    void padName(std::string_view name);
};

// What the program needs from the system beyond the screen; tests put fakes here.
struct Services {
    std::function<LaunchResult(const std::vector<std::string>&)> runGame;
    std::function<void(std::string_view)> print;
    std::function<std::uint64_t()> clock;
};

// Services that reach the real system: DOOM on PATH, the print spooler, the time of day.
Services systemServices();

// How a run ends: quit (catalogue saved), restart (after a random run), or no add-on files.
enum class RunOutcome { Quit, Restart, NoWads };

// The context handed to every command.
struct Program {
    Program(Screen& screenIn, Services& servicesIn);

    ProgramState state;
    Screen& screen;
    Services& services;
    std::mt19937_64 random;
    bool restartRequested = false;

    // A whole number from `low` to `high`, each equally likely.
    int draw(int low, int high);
};

}  // namespace mj
