// Program and data folders, the program's file version and 64-bit times.
#pragma once

#include <cstdint>
#include <string>

// Folder of the running program, ending in '/'; computed once.
const std::wstring& GetExeFolder();

// The common application-data folder + "Marlox/Kiravo/", created with its
// parents when first computed; ends in '/'.
const std::wstring& GetDataFolder();

// "%d.%d.%d.%d" of the program's file version; empty when it has none.
std::wstring GetFileVersionString();

// Local time formatted with wcsftime into at most 127 characters; empty when
// the format is null, the time cannot be converted or nothing was produced.
std::wstring FormatTime64(const wchar_t* format, int64_t time);
int64_t GetTime64Now();
