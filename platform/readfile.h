// Reading a whole file that the user named: a picture, a spectrum, a
// configuration, a sysfs attribute.
//
// Only a regular file is read. A FIFO would block the open (and the read) for
// ever, a device may never end, and a folder has no bytes; each is refused at
// once with a line that says what the path is. The file is opened without
// blocking and checked again on what was opened, in case the path changed
// between the look and the open. At most a given number of bytes is read, so
// that a huge file (or one that keeps growing) cannot eat the memory.
//
// Threading: any thread.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

struct FileBytes {
    bool ok = false;
    std::string bytes;  // when ok: the whole file
    // When !ok: what is wrong, as the rest of a sentence that starts with the
    // file ("is a FIFO (named pipe), not a file", "cannot be opened (No such
    // file or directory)", "is too large (...)"), so that callers can put the
    // path or "it" in front.
    std::string problem;
    bool missing = false;  // when !ok: nothing exists under the path
};

// Reads the file at path when it is a regular file of at most maxBytes bytes.
FileBytes ReadRegularFile(const std::string& path, std::size_t maxBytes);

// path + " " + problem: the whole line for a message.
std::string FileProblemText(const std::string& path, const FileBytes& read);

}  // namespace platform
