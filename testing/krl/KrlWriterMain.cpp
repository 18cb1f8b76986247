// kiravo_krl: writes a KRL slide package of drawn pages, for trying the
// client's document view by hand.
//   kiravo_krl [--name NAME] [--pages N] [--size WxH] OUT
#include "testing/krl/KrlWriter.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string name = "Document";
    std::string out;
    int pages = 5, width = 800, height = 600;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--name" && hasValue) {
            name = argv[++i];
        } else if (arg == "--pages" && hasValue) {
            pages = std::atoi(argv[++i]);
        } else if (arg == "--size" && hasValue) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2)
                width = 0;
        } else if (out.empty() && arg.rfind("--", 0) != 0) {
            out = arg;
        } else {
            out.clear();
            break;
        }
    }
    if (out.empty() || pages < 0 || pages > 32767 || width < 16 || height < 16) {
        std::fprintf(stderr, "usage: kiravo_krl [--name NAME] [--pages N (0-32767)] [--size WxH] OUT\n");
        return 2;
    }
    // Fonts for the page texts; the tool shows no window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::vector<uint8_t> package = krl::MakeDocument(name, pages, width, height);
    if (package.empty() || !krl::WriteFileBytes(out, package)) {
        std::fprintf(stderr, "kiravo_krl: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("%s: %d pages, %zu bytes\n", out.c_str(), pages, package.size());
    return 0;
}
