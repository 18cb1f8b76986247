// The updater program: its move to the temporary folder, the command line,
// the gateway query and the progress window's loop.
#pragma once

#include <string>

// The temporary folder ($TMPDIR when it is an absolute path, else /tmp),
// ending in '/'.
std::wstring GetTempFolder();

// Copies the running program into the temporary folder under the first of
// "Kiravo-Update0" to "Kiravo-Update9" that can be written.
bool CopySelfToTemp(std::wstring& path);

// The public key that installers must be signed with: [update] publickey of
// "KiravoM.ini" beside the client program, a path relative to the client's
// folder unless absolute. Empty when there is none.
std::wstring PublicKeyPathFor(const std::wstring& clientPath);

// The whole program. commandLine: the text after the program name. Exit code
// 0 after starting the temporary copy, 1 after an error box, else the loop's.
int UpdateMain(const std::wstring& commandLine);
