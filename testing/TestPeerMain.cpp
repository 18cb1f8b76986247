// kiravo_testpeer: runs the loopback test peer until it is interrupted.
//   --config FILE      take the gateway address and port from [gateway] ip/port of a KiravoM.ini
//   --host IP          address to serve on (default 127.0.0.1)
//   --gateway-port N   gateway UDP port (default 6789)
//   --file-port N      port of the file server (default gateway port + 1)
//   --pages N          pages of the slide package each upload is converted into (default 5)
// The file server runs in the same process; its uploads become room documents.
#include "testing/TestPeer.h"
#include "testing/streamrelay/PeerStreamNode.h"
#include "testing/streamrelay/StreamRelay.h"

#include "platform/ProfileIni.h"

#include <QGuiApplication>

#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_quit = 0;

void OnSignal(int)
{
    g_quit = 1;
}

int Usage()
{
    std::fprintf(stderr, "usage: kiravo_testpeer [--config KiravoM.ini] [--host IP] [--gateway-port N] [--file-port N] "
                         "[--pages N]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    testpeer::CTestPeer::Options options;
    options.gatewayPort = 6789;
    options.serveFiles = true;
    int pages = 5;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc)
            return Usage();
        std::string value = argv[++i];
        if (arg == "--config") {
            if (auto ip = platform::ReadProfileString(value, "gateway", "ip"); ip && !ip->empty())
                options.host = *ip;
            if (auto port = platform::ReadProfileString(value, "gateway", "port"); port && std::atoi(port->c_str()) > 0)
                options.gatewayPort = static_cast<uint16_t>(std::atoi(port->c_str()));
        } else if (arg == "--host") {
            options.host = value;
        } else if (arg == "--gateway-port") {
            options.gatewayPort = static_cast<uint16_t>(std::atoi(value.c_str()));
        } else if (arg == "--file-port") {
            options.filePort = static_cast<uint16_t>(std::atoi(value.c_str()));
        } else if (arg == "--pages") {
            pages = std::atoi(value.c_str());
        } else {
            return Usage();
        }
    }
    if (!options.filePort && options.gatewayPort)
        options.filePort = static_cast<uint16_t>(options.gatewayPort + 1);
    // Fonts for the names on the converted pages; the peer shows no window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    testpeer::CTestPeer peer(options);
    if (!peer.Start()) {
        std::fprintf(stderr, "kiravo_testpeer: cannot serve on %s:%u (udp) and file port %u\n", options.host.c_str(),
                     options.gatewayPort, options.filePort);
        return 1;
    }
    peer.SetConversionPages(pages);
    // Ids that an earlier run did not give: clients keep documents by id across runs.
    peer.FileServer()->SetNextUploadId(static_cast<int64_t>(std::time(nullptr)) * 1000);
    // The stream node the server list names is the relay's: it answers the
    // probes and carries the rooms' audio and video among the peer's members.
    streamrelay::CStreamRelay relay;
    const uint16_t streamPort = streamrelay::ServeAsPeerStreamNode(relay, peer);
    if (streamPort == 0 || !relay.Start()) {
        std::fprintf(stderr, "kiravo_testpeer: cannot serve the stream node on %s\n", options.host.c_str());
        peer.Stop();
        return 1;
    }
    std::printf("kiravo_testpeer: gateway %s:%u (udp), registration tcp port %u, stream node udp port %u, "
                "file tcp port %u\n",
                options.host.c_str(), peer.GatewayPort(), peer.RegPort(), streamPort, peer.FilePort());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_quit)
        pause();
    relay.Stop();
    peer.Stop();
    return 0;
}
