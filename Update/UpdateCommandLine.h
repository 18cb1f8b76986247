// The updater's command line " %s;%s;%s": download URL, client program path
// and the client's launch URL (which may hold ";" itself).
#pragma once

#include <string>

// True when the line is empty (three empty parts) or has two ";"; the parts
// are the text before the first, between the two and after the second, each
// without white space at either end.
bool SplitUpdateCommandLine(const std::wstring& line, std::wstring& url, std::wstring& clientPath,
                            std::wstring& launchUrl);
