// The fixture of the tests that run real clients in one room against the
// in-process test peer: the peer, a folder for the clients' settings and data,
// and a driver process per client with its log in the test output folder.
#pragma once

#include "testing/TestPeer.h"

#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"
#include "tests/client/windows/DriverProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>

namespace windowstest {

// A roster entry as the driver's "roster" answer lists it: <user id>:<role>.
inline std::string Member(uint32_t userId, int role)
{
    return std::to_string(userId) + ":" + std::to_string(role);
}

class DriverRoomTest : public ::testing::Test
{
protected:
    // `logPrefix` starts each client's log name (<prefix>_<name>.log).
    DriverRoomTest(uint32_t room, std::string logPrefix,
                   const testpeer::CTestPeer::Options& options = testpeer::CTestPeer::Options())
        : m_peer(options), m_room(room), m_logPrefix(std::move(logPrefix))
    {
    }

    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN); // a client that died fails its step instead of ending the test
        ASSERT_TRUE(m_peer.Start());
        m_config = m_dir.Write("KiravoM.ini", "[gateway]\nip=127.0.0.1\nip2=127.0.0.1\nport=" +
                                                   std::to_string(m_peer.GatewayPort()) +
                                                   "\n\n[bitrate]\nkbps=240\n\n[language]\ntype=1\n");
    }

    std::string LaunchUrl(uint32_t userId, const char* name, int roleType) const
    {
        return " Kiravop://roomid=" + std::to_string(m_room) + "&username=" + name +
               "&userid=" + std::to_string(userId) + "&roletype=" + std::to_string(roleType);
    }

    std::unique_ptr<CDriverProcess> Client(const char* name, uint32_t userId, int roleType)
    {
        auto client = std::make_unique<CDriverProcess>(name, m_config, m_dir.Path() + name,
                                                       LaunchUrl(userId, name, roleType),
                                                       std::string(KIRAVO_TEST_OUTPUT) + "/" + m_logPrefix + "_" +
                                                           name + ".log");
        EXPECT_TRUE(client->Started()) << name;
        return client;
    }

    testsupport::Watchdog m_watchdog{150};
    testpeer::CTestPeer m_peer;
    testsupport::TempDir m_dir;
    std::string m_config;

private:
    uint32_t m_room;
    std::string m_logPrefix;
};

} // namespace windowstest
