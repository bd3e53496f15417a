"""A DOOM II add-on for the real ports: one map of an IWAD (Freedoom: Phase 2), its lumps copied
whole, under another map's marker, in a PWAD of its own."""

import struct

# The lumps that follow a map's marker and make up the map.
MAP_LUMPS = ("THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES",
             "SECTORS", "REJECT", "BLOCKMAP", "BEHAVIOR")


def lump_directory(data):
    """The lumps of a WAD as (name, bytes), in their order."""
    count, offset = struct.unpack_from("<ii", data, 4)
    lumps = []
    for i in range(count):
        start, size, name = struct.unpack_from("<ii8s", data, offset + 16 * i)
        lumps.append((name.rstrip(b"\0").decode("latin-1"), data[start:start + size]))
    return lumps


def map_lumps(iwad, marker):
    """The lumps of the map `marker` of the WAD file `iwad`, its marker first."""
    with open(iwad, "rb") as f:
        lumps = lump_directory(f.read())
    names = [name for name, _ in lumps]
    start = names.index(marker)
    end = start + 1
    while end < len(lumps) and lumps[end][0] in MAP_LUMPS:
        end += 1
    return lumps[start:end]


def write_pwad(path, lumps):
    """A PWAD of the lumps (name, bytes): header, the lumps' data, then the directory."""
    data = b""
    entries = b""
    for name, body in lumps:
        entries += struct.pack("<ii8s", 12 + len(data), len(body), name.encode("latin-1"))
        data += body
    with open(path, "wb") as f:
        f.write(b"PWAD" + struct.pack("<ii", len(lumps), 12 + len(data)) + data + entries)


def doom2_addon(path, iwad, source="MAP02", marker="MAP07"):
    """Writes at `path` a one-map DOOM II add-on: the map `source` of `iwad` as `marker`. By
    default Freedoom: Phase 2's MAP02, whose walls name no texture that only TNT has (MAP01's
    DOPUNK4 is one, which would make it a TNT add-on)."""
    lumps = map_lumps(iwad, source)
    write_pwad(path, [(marker, lumps[0][1])] + lumps[1:])


def with_textures(lumps, texture):
    """The map's lumps with the middle texture of every sidedef that shows one (not "-")
    replaced by `texture`."""
    out = []
    for name, body in lumps:
        if name == "SIDEDEFS":
            sides = bytearray(body)
            for at in range(0, len(sides) // 30 * 30, 30):
                if sides[at + 20:at + 28].rstrip(b"\0") != b"-":
                    sides[at + 20:at + 28] = texture.encode("latin-1").ljust(8, b"\0")
            body = bytes(sides)
        out.append((name, body))
    return out


def tnt_addon(path, iwad, source="MAP01", marker="MAP01", texture="BTNTMETL"):
    """Writes at `path` a one-map TNT add-on: the map `source` of `iwad` (Freedoom: Phase 2,
    which has TNT's textures) as `marker`, its walls in a texture only TNT has."""
    lumps = map_lumps(iwad, source)
    write_pwad(path, with_textures([(marker, lumps[0][1])] + lumps[1:], texture))
