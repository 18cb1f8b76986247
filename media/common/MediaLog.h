// The media libraries' log: "<data folder>/Log/<library>.log", one file per
// library, lines carry the caller's own "Err:"/"Info:"/"Warn:" prefix and line end.
//
// Each shared library links its own copy of this module with hidden symbols,
// so two libraries in one process keep separate files and never reach each
// other's state. Writes are serialised by a lock; each call formats into a
// buffer of its own.
#pragma once

#include <string>

// Opens the library's log ("Lensio", "Tunvex"): creates the folder, deletes an
// old file of more than 2,048 bytes, opens the file for appending and writes
// the banner "--<name> buildtime = <time>: <date>\r\n". When the log is open
// already only the banner is written. False (and the log stays off) when the
// name is not a plain file name or the file cannot be opened.
bool OpenMediaLog(const char* libraryName);

// Closes the log; later writes are dropped. Safe when it is not open.
void CloseMediaLog();

bool IsMediaLogOpen();

// printf-style narrow format; the text is cut at 1,023 characters and written
// as it is (no time stamp, level or line end added). Returns the bytes
// written, 0 when the log is closed. Buffered: text reaches the file when the
// stream's buffer fills or the log is closed.
int WriteMediaLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where the library's log lives: "<data folder>/Log/<name>.log".
std::string MediaLogPath(const char* libraryName);
