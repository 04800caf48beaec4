#pragma once
#include <filesystem>

#include "platform/result.hpp"

// Files in folders that others may write to (the recordings folders): no link at the last
// component is followed and no open blocks, so a planted link or FIFO is refused at once.
namespace velmora {

// Creates a fresh file of its own in `folder` (exclusive create under a new name), writes "test"
// to it and removes it. Answers 0, or the error number of the failed step.
int probe_writable_folder(const std::filesystem::path& folder);

// Opens the regular file at `path` for writing, O_WRONLY added to `flags` (O_CREAT, O_TRUNC,
// O_APPEND, ...). Anything but a regular file is refused. Answers the descriptor, which the caller
// closes, or the system's description of the failure.
Result<int> open_for_writing(const std::filesystem::path& path, int flags);

// The n-th name a new file that asks for `path` may take: `path` itself for 1, else
// `<stem>_<n><extension>` beside it ("take.wav", then "take_2.wav", "take_3.wav", ...).
std::filesystem::path numbered_name(const std::filesystem::path& path, int n);

// How many numbered names a new file tries, the asked one included, before it gives up.
inline constexpr int kFreeNames = 100;

// A file made by create_at_free_name: its descriptor, which the caller closes, and its name.
struct NewFile {
    int fd = -1;
    std::filesystem::path path;
};

// Creates a new, empty regular file (exclusive create) at `path` or, where anything stands there
// (a file, a link, a FIFO, a folder), at the first free numbered name after it: what stands is never
// opened, emptied or replaced. The open for writing is the step that takes the name, so a name
// handed out earlier and taken since is passed over too.
Result<NewFile> create_at_free_name(const std::filesystem::path& path);

// Renames `from` to `to` in one step only where nothing stands at `to`, link or file: answers 0,
// EEXIST when the name is taken, or the error number of the failure. Where the file system cannot
// rename so, a hard link under the new name and the old name removed do the same.
int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// A closed pipe or a file-size limit (RLIMIT_FSIZE) fails the write with EPIPE or EFBIG instead of
// ending the process with a signal.
void ignore_write_signals();

}  // namespace velmora
