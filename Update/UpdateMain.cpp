// Entry of the update program.
#include "Update/UpdateApp.h"
#include "client/core/TextHelpers.h"

#include <string>

int main(int argc, char** argv)
{
    // The text after the program name, its arguments joined by blanks.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return UpdateMain(Utf8ToWideString(line));
}
