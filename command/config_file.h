// The configuration file on disk: the file a path names behind its symbolic
// links, its bytes read whole, and new bytes put in its place without ever
// leaving it half written or a second file beside it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The file at the end of the path's chain of symbolic links (the path itself
// when it is no link), so that a save can keep the links. As the kernel's
// protected-links rule has it, a link in a sticky folder that everybody may
// write is followed only when this user or the folder's owner owns it. The
// file need not exist. Raises IOFailure naming the path: "permission denied"
// for a refused link, too many links, a link that cannot be read.
std::string followLinks(const std::string& path);

// The bytes of the file at followLinks(path). Opening never blocks: anything
// that is not a regular file (a named pipe, a device, a folder) is a file that
// cannot be read. Raises IOFailure naming the path when the file cannot be
// opened or read, NoSuchFile when there is no file there.
std::string readWholeFile(const std::string& path);

// Gives the file at followLinks(path) exactly the bytes, with mode 0600.
// Normally the bytes go to an unnamed file in the same folder, which is
// synced, named (".pelkorc-" and six letters or digits) and renamed over the
// file; where the filesystem has no unnamed files, or /proc/self/fd (through
// which one is named) is missing, a file of such a name serves from the start. The file itself is
// rewritten in place (made owner-only, cut to length zero, written, synced) when it has other hard
// links, or when its folder refuses a new file but the file may be written.
//
// Raises IOFailure naming the path when the file exists but may not be
// written, is not a regular file, or any step fails; the old file is then as
// it was (rewritten in place: as far as the rewrite got) and no new file
// remains. Interrupted calls are retried, so a save that has begun finishes.
// Only a SIGKILL, which nothing can catch, leaves a named file: with unnamed
// files, only in the moment between naming and renaming, when it holds the
// bytes whole; with named ones, at any moment.
void replaceFile(const std::string& path, std::string_view bytes);

}  // namespace pelko
