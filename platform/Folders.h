// Folders and files on the local file system. Paths are UTF-8; folder paths
// returned here end in '/'.
#pragma once

#include <string>

namespace platform {

// Folder of the running program (from /proc/self/exe).
std::string ProgramFolder();

// The machine's common application-data folder: $KIRAVO_DATA_ROOT when set,
// else $XDG_DATA_HOME, else ~/.local/share. Not created here.
std::string CommonAppDataFolder();

// Creates the folder and its parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path);

bool PathExists(const std::string& path);
bool IsRegularFile(const std::string& path);

} // namespace platform
