// The wall textures that TNT: Evilution has and DOOM II does not: a DOOM II add-on whose
// sidedefs name one of them needs TNT.WAD (or an IWAD that has TNT's textures, as Freedoom's
// DOOM II IWAD does). Plutonia's own textures reuse DOOM II's names, so no list tells it apart.
//
// The 116 names are those Freedoom's texture definitions add for TNT
// (lumps/textures/textures.cfg of the Freedoom sources, the section after the line
// "; tnt texture support"), in that file's order; none of them is among DOOM II's textures
// (Freedoom's lumps/textures/doom2/texture1.txt). Seven TNT textures whose names DOOM II
// also has (SW1GSTON, SW2GSTON, BLODGR1, SW1SKULL, BLODGR4, SLADRIP1, SLADRIP3) are left out
// there and here: a map naming them says nothing.
#include "wad/tnt_textures.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>

namespace mj {
namespace {

constexpr std::array<std::string_view, 116> TNT_ONLY_TEXTURES = {
    "ALTAQUA",  "ASPHALT",  "BIGMURAL", "BIGWALL",  "BRNOPEN",  "BTNTMETL", "BTNTSLVR", "CARLLF1",
    "CARLLF2",  "CARLRT1",  "CARLRT2",  "CAVERN1",  "CAVERN4",  "CAVERN5",  "CAVERN6",  "CAVERN7",
    "CRBLWDH6", "CRBWDH64", "CRLWDL6B", "CRWDL128", "CRAWHBP",  "CR64HBRM", "CR64HBBP", "CR64HGBP",
    "CR64SLGB", "CR64HBG",  "CR128LG",  "CR64LB",   "CR64HBB",  "CR64HGB",  "CR64HGG",  "CRBWHBP",
    "CRSMB",    "CRWDL64A", "CRWDL64B", "CRWDL64C", "CRLWDT3",  "CRWDT32",  "CRBWLBP",  "CR128LB",
    "CRWDH64",  "CRWDH64B", "CRLWDS6",  "CR128HGB", "CRAWLBP",  "CRWDS64",  "CRLWDH6B", "CRLWDL6",
    "CRLWDL6E", "CRLWDL6C", "CRLWDL6D", "CRTINYB",  "CUBICLE",  "CRLWDL12", "CRLWDH6",  "CRBWDL12",
    "CR64LG",   "CRLWDVS",  "DOC1",     "DOGRID",   "DOWINDOW", "DOGLPANL", "DOGRMSC",  "DOKGRIR",
    "DOPUNK4",  "DRFRONT",  "DRSIDE1",  "DRSIDE2",  "DRTOPFR",  "DRTOPSID", "DORED",    "DISASTER",
    "DOGLDIR",  "DOKODO1B", "DOKODO2B", "DOBWIRE",  "DOBWIRE2", "EGGREENI", "EGREDI",   "EGSUPRT3",
    "GRNMEN",   "GRNOPEN",  "LITEGRN1", "LITERED1", "LITERED2", "LITEYEL1", "LITEYEL2", "LITEYEL3",
    "LONGWALL", "MURAL1",   "MURAL2",   "MTNT1",    "METAL-BD", "METAL-RM", "METAL2BD", "METALDR",
    "M_TEC",    "M_RDOOR",  "M_YDOOR",  "PILLAR",   "PNK4EXIT", "REDOPEN",  "SMGLASS1", "SMSTONE6",
    "STONEW1",  "STONEW5",  "SKIRTING", "STWALL",   "TNTDOOR",  "TYIRONLG", "TYIRONSM", "TYWHEEL1",
    "TYUNDER1", "WEBL",     "WEBR",     "YELMETAL",
};

}  // namespace

std::span<const std::string_view> tntOnlyTextures() {
    return TNT_ONLY_TEXTURES;
}

bool isTntOnlyTexture(std::string_view name) {
    static const std::unordered_set<std::string_view> names(TNT_ONLY_TEXTURES.begin(),
                                                            TNT_ONLY_TEXTURES.end());
    if (name.size() > 8) return false;
    std::string upper(name);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return names.count(upper) != 0;
}

}  // namespace mj
