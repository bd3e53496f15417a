"""What the end-to-end tests share: the built programs, catalogue records, the game-folder
fixture, and environments pinned so that no run depends on the machine it runs on."""

import os
import shutil

BIN = os.path.abspath(os.environ.get("MAPJUMPER_BIN", "build/mapjumper"))
MAKER = os.path.abspath(os.environ.get("MAKE_DEMO_WADS", "build/make_demo_wads"))

# The programs contrib/DOOM calls by name, and sh to run it.
DOOM_TOOLS = ("sh", "readlink", "tr", "sed", "md5sum", "cut")


def tools_path(folder, tools=DOOM_TOOLS):
    """A PATH entry: `folder`, made to hold links to these tools alone, so that nothing else
    installed on the machine (a port, Debian's doom alternative) is found on the PATH."""
    os.makedirs(folder, exist_ok=True)
    for tool in tools:
        found = shutil.which(tool, path="/usr/bin:/bin")
        if found is None:
            raise AssertionError("%s is needed and not in /usr/bin or /bin" % tool)
        os.symlink(found, os.path.join(folder, tool))
    return folder
