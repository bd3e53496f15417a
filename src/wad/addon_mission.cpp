/*
 * Settles the mission of a DOOM II add-on from its text first and its maps' textures second, with
 * DOOM II as the fallback. Given an open directory, a SystemError reaches the caller; given a
 * file, it turns into DOOM II.
 */
#include "wad/addon_mission.h"

#include "files/input_file.h"
#include "system/system_error.h"
#include "wad/map_textures.h"
#include "wad/wad_directory.h"

namespace mj {

Mission doom2Mission(const std::optional<AddonText>& text, const WadDirectory& directory) {
    if (text) {
        if (std::optional<Mission> said = text->doom2Mission()) return *said;
    }
    return mapsNameTntTextures(directory) ? Mission::Tnt : Mission::Doom2;
}

Mission doom2MissionOfFile(const std::function<std::string()>& wadPath,
                           const std::optional<AddonText>& text) {
    if (text) {
        if (std::optional<Mission> said = text->doom2Mission()) return *said;
    }
    try {
        // wadPath is called inside the try, so a path that cannot be had ends like a failed read.
        InputFile file(wadPath());
        return mapsNameTntTextures(WadDirectory(file)) ? Mission::Tnt : Mission::Doom2;
    } catch (const SystemError&) {
        return Mission::Doom2;
    }
}

Mission doom2MissionOfFile(const std::string& wadPath, const std::string& textPath) {
    std::optional<AddonText> text;
    if (!textPath.empty()) text = readAddonText(textPath);
    return doom2MissionOfFile([&] { return wadPath; }, text);
}

}  // namespace mj
