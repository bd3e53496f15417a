// The add-on files the game is given. Each is checked when it is handed over: a regular file,
// reached through no link but the user's, root's or the file's owner's (the rule the system
// applies to links in sticky folders). Where another user could put something else under its
// name before the game opens it (a folder others may write, a link, a file of another user),
// the game gets a path that leads to the very file checked: a link, in a folder of this
// process's own, to the descriptor opened then, which the game inherits.
#pragma once

#include <string>
#include <vector>

#include "files/input_file.h"

namespace mj {

class HandedFiles {
  public:
    HandedFiles() = default;
    // Removes the links and their folder, and closes the descriptors.
    ~HandedFiles();
    HandedFiles(HandedFiles&&) noexcept = default;
    HandedFiles& operator=(HandedFiles&&) noexcept = delete;
    HandedFiles(const HandedFiles&) = delete;
    HandedFiles& operator=(const HandedFiles&) = delete;

    // The path the game gets for the file `name` of the current folder ("./" before it
    // allowed), or a path (a copy in the user's cache): `name` itself where nobody else could
    // change what it names, else the path to the descriptor. Throws SystemError naming `name`:
    // EACCES for a link of another user or a file swapped while it was checked, EISDIR, EINVAL for
    // anything but a regular file, and the error of a failed open or of a link that cannot be made.
    std::string hand(const std::string& name);

  private:
    std::vector<FileHandle> files_;
    std::string folder_;  // the folder of the links, once made
    std::vector<std::string> links_;
};

}  // namespace mj
