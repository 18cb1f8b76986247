// Entry of the KiravoM program.
#include "client/app/KiravoApp.h"
#include "client/core/TextHelpers.h"

#include <string>

int main(int argc, char** argv)
{
    // The command line after the program name, each argument behind one blank.
    std::string line;
    for (int i = 1; i < argc; ++i) {
        line += ' ';
        line += argv[i];
    }
    CKiravoApp app(Utf8ToWideString(line));
    app.InitInstance();
    return 0;
}
