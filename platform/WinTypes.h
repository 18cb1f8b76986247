// The few Windows-shaped scalar types and message numbers that the suite's
// contracts are written in. Only what the code calls lives here.
#pragma once

#include <cstdint>

struct HWND__;
using HWND = HWND__*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int;
using DWORD = uint32_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr UINT WM_USER = 0x0400;
