// Builds small but playable PWAD files: each level is one convex square room with a player
// start, with every lump a map needs, in the order the engine reads them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wadbuild {

struct Lump {
    std::string name;
    std::string data;
};

inline void put16(std::string& out, int value) {
    auto v = static_cast<std::uint16_t>(value);
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

inline void put32(std::string& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

inline void putName(std::string& out, std::string_view name) {
    std::string padded(name.substr(0, 8));
    padded.resize(8, '\0');
    out += padded;
}

// The ten lumps after a level's marker, for a 256x256 room whose walls show `wallTexture`.
inline std::vector<Lump> roomLumps(std::string_view wallTexture = "STARTAN3") {
    const int corners[4][2] = {{0, 0}, {0, 256}, {256, 256}, {256, 0}};
    const int angles[4] = {0x4000, 0x0000, 0xC000, 0x8000};  // direction of each wall
    std::string things, linedefs, sidedefs, vertexes, segs, ssectors, sectors, blockmap;

    put16(things, 128);  // player 1 start in the middle, facing east, on every skill
    put16(things, 128);
    put16(things, 0);
    put16(things, 1);
    put16(things, 7);
    for (const auto& corner : corners) {
        put16(vertexes, corner[0]);
        put16(vertexes, corner[1]);
    }
    for (int wall = 0; wall < 4; ++wall) {
        put16(linedefs, wall);            // from vertex
        put16(linedefs, (wall + 1) % 4);  // to vertex, clockwise: the room is on the right
        put16(linedefs, 1);               // impassable
        put16(linedefs, 0);               // no special
        put16(linedefs, 0);               // no tag
        put16(linedefs, wall);            // right sidedef
        put16(linedefs, 0xFFFF);          // no left side
        put16(sidedefs, 0);
        put16(sidedefs, 0);
        putName(sidedefs, "-");
        putName(sidedefs, "-");
        putName(sidedefs, wallTexture);
        put16(sidedefs, 0);  // sector 0
        put16(segs, wall);
        put16(segs, (wall + 1) % 4);
        put16(segs, angles[wall]);
        put16(segs, wall);  // linedef
        put16(segs, 0);     // along the linedef
        put16(segs, 0);     // offset
    }
    put16(ssectors, 4);  // one subsector of all four segs: no nodes needed
    put16(ssectors, 0);
    put16(sectors, 0);    // floor height
    put16(sectors, 128);  // ceiling height
    putName(sectors, "FLOOR4_8");
    putName(sectors, "CEIL3_5");
    put16(sectors, 160);  // light
    put16(sectors, 0);
    put16(sectors, 0);

    // A 3x3 blockmap from (-8, -8) whose blocks all share one list of the four walls.
    put16(blockmap, -8);
    put16(blockmap, -8);
    put16(blockmap, 3);
    put16(blockmap, 3);
    for (int block = 0; block < 9; ++block) put16(blockmap, 4 + 9);
    put16(blockmap, 0);
    for (int wall = 0; wall < 4; ++wall) put16(blockmap, wall);
    put16(blockmap, 0xFFFF);

    return {{"THINGS", things},     {"LINEDEFS", linedefs}, {"SIDEDEFS", sidedefs},
            {"VERTEXES", vertexes}, {"SEGS", segs},         {"SSECTORS", ssectors},
            {"NODES", ""},          {"SECTORS", sectors},   {"REJECT", std::string(1, '\0')},
            {"BLOCKMAP", blockmap}};
}

// A whole WAD file: header, lump data, then the lump directory at the end.
inline std::string wadFile(const std::vector<Lump>& lumps, std::string_view kind = "PWAD") {
    std::string data;
    std::string directory;
    std::uint32_t offset = 12;
    for (const Lump& lump : lumps) {
        put32(directory, lump.data.empty() ? 0 : offset);
        put32(directory, static_cast<std::uint32_t>(lump.data.size()));
        putName(directory, lump.name);
        data += lump.data;
        offset += static_cast<std::uint32_t>(lump.data.size());
    }
    std::string file(kind);
    put32(file, static_cast<std::uint32_t>(lumps.size()));
    put32(file, offset);
    return file + data + directory;
}

// A PWAD with one room per level name ("E1M3", ...), and extra lumps before them; the rooms'
// walls show `wall`.
inline std::string levelWad(const std::vector<std::string>& levels,
                            const std::vector<Lump>& extra = {},
                            std::string_view wall = "STARTAN3") {
    std::vector<Lump> lumps = extra;
    for (const std::string& level : levels) {
        lumps.push_back({level, ""});
        for (Lump& lump : roomLumps(wall)) lumps.push_back(std::move(lump));
    }
    return wadFile(lumps);
}

}  // namespace wadbuild
