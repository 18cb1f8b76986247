// The updater program: its move into a private folder of the temporary
// folder, the command line, the gateway query and the progress window's loop.
#pragma once

#include <functional>
#include <string>

// The temporary folder ($TMPDIR when it is an absolute path, else /tmp),
// ending in '/'.
std::wstring GetTempFolder();

// Copies `source` into a new private folder of the temporary folder under
// the first of "Kiravo-Update0" to "Kiravo-Update9" that can be made there,
// and starts the file written, with the command line. The folder goes on
// with the copy, which removes it when it ends. False with the reason in
// `why` when the copy cannot be written or started. afterWrite (a seam for
// tests) is called between the copy's writing and its start.
bool StartSelfCopy(const std::wstring& commandLine, std::wstring& why, const std::string& source = "/proc/self/exe",
                   const std::function<void()>& afterWrite = {});

// The whole program. commandLine: the text after the program name. Exit code
// 0 after starting the private copy, 1 after an error box, else the loop's.
int UpdateMain(const std::wstring& commandLine);
