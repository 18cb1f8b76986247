// The classroom client's application object.
#pragma once

#include "platform/WinTypes.h"

#include <string>

class CKiravoApp
{
public:
    // commandLine: the text after the program name (the launch URL).
    explicit CKiravoApp(std::wstring commandLine) : m_commandLine(std::move(commandLine)) {}

    // Does all of the program's work; always FALSE, so the process then ends.
    BOOL InitInstance();

private:
    std::wstring m_commandLine;
};
