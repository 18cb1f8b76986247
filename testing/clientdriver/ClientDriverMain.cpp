// kiravo_client_driver: the classroom client started exactly as KiravoM starts
// it (same application object, launch URL, main window and protocol manager),
// plus a command reader on stdin that answers on stdout (see ClientDriver.cpp).
//   kiravo_client_driver [--config KiravoM.ini] LAUNCH-URL
// --config takes the gateway and the other settings from that file instead of
// the one beside the program, so a test can point the client at a peer on
// ports of its own. Whatever else the process prints goes to stderr.
#include "testing/clientdriver/ClientDriver.h"

#include "client/app/KiravoApp.h"
#include "client/core/SessionContext.h"
#include "client/core/TextHelpers.h"
#include "platform/ui/WindowApi.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

// The program shares its UI layer with the video library, as KiravoM does;
// GLib keeps what its load-time set-up allocates.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0:detect_odr_violation=0";
}
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:_dl_init\n";
}

int main(int argc, char** argv)
{
    std::string config;
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--config" && i + 1 < argc) {
            config = argv[++i];
            continue;
        }
        line += ' ';
        line += argv[i];
    }
    // A reader that went away ends the run through the end of the input, not
    // through a signal at the next answer.
    std::signal(SIGPIPE, SIG_IGN);
    // Answers get a descriptor of their own; stdout then joins stderr.
    const int answers = dup(STDOUT_FILENO);
    if (answers < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("kiravo_client_driver");
        return 1;
    }
    if (!config.empty()) {
        if (CSessionContext* context = CSessionContext::GetInstance())
            context->LoadConfig(Utf8ToWideString(config));
    }
    platform::ui::EnsureUiApplication();
    CClientDriver driver(STDIN_FILENO, answers);
    if (!driver.Start()) {
        std::fprintf(stderr, "kiravo_client_driver: cannot start the command reader\n");
        return 1;
    }
    CKiravoApp app(Utf8ToWideString(line));
    app.InitInstance();
    driver.StopReader();
    close(answers);
    return 0;
}
