// Replacing a file in one step. Every file the program writes (the
// configuration, the spectrum text file, the spectrum image) goes through
// WriteFileAtomically, so that a full disk, a kill or a crash leaves either the
// old file or the whole new one under the name, never a part of it.
//
// How: the bytes go to a temporary file in the target's folder, are written
// with checked write()s and flushed to the disk (fdatasync), and only then is
// the temporary file renamed over the target.
//
// The temporary file has one fixed name per target (TemporaryPathFor), so a
// save that is killed half-way leaves at most that one file, which the next
// save of the same target takes over; no litter piles up. Two saves of the
// same target at once (two running programs) take turns: the temporary file is
// locked (flock) from before it is truncated until after the rename.
//
// Symbolic links: when the target path is a link (or a chain of them), the
// file the link names is replaced, and the link stays; a link pointing to a
// file that does not exist yet creates that file. A loop of links fails with
// ELOOP.
//
// Threading: any thread; concurrent calls for the same target take turns.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct FileWriteError {
    enum Stage { None, Create, Write } stage = None;  // Create: the file could not be created or replaced
    int error = 0;                                    // errno
};

// Writes data to path as described above. An existing file keeps its
// permission bits; one that may not be written is refused (EACCES) as opening
// it for writing would be, and a folder is refused with EISDIR. On failure the
// file at path is untouched, no temporary file is left, and *error (when
// given) tells the stage and the errno.
bool WriteFileAtomically(const std::string& path, std::string_view data, FileWriteError* error);

// The file a write to path replaces: path itself, or the end of the chain of
// symbolic links that path starts (relative links taken from the folder of the
// link), whether or not that file exists. Returns false with *error = ELOOP
// for a loop or a chain too long, or the errno of a link that cannot be read.
bool ResolveWriteTarget(const std::string& path, std::string* target, int* error);

// The temporary file used to replace target: a hidden name in target's folder,
// "." + target's file name + ".orvex-tmp" (shortened with a checksum when that
// would be too long for a file name).
std::string TemporaryPathFor(const std::string& target);

}  // namespace platform
