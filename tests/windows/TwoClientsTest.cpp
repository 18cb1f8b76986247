// Two real clients in one class against the loopback test peer: a teacher and
// a student, each a client driver process (the real client with a command
// reader), see each other, begin the class, go through the microphone queue,
// the invitation and the student's turn (which a latecomer also finds), and
// end the class; screenshots of both main windows are checked at chosen points.
#include "testing/TestPeer.h"

#include "platform/ui/WindowApi.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr uint32_t kRoom = 4242;
constexpr uint32_t kTeacherId = 501;
constexpr uint32_t kStudentId = 502;
constexpr uint32_t kLateId = 503;
constexpr int kLoginMs = 30000;
constexpr int kStepMs = 10000;

// One client driver process: commands on its stdin, one answer line each on its stdout.
class CDriverProcess
{
public:
    CDriverProcess(const std::string& name, const std::string& config, const std::string& dataRoot,
                   const std::string& launchUrl)
        : m_name(name)
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("KIRAVO_DATA_ROOT=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                v.rfind("KIRAVO_MEDIA=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("KIRAVO_DATA_ROOT=" + dataRoot);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("KIRAVO_MEDIA=test"); // the test tone and camera source, no devices needed
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = KIRAVO_CLIENT_DRIVER;
        std::string configArg = "--config";
        std::string configPath = config;
        std::string url = launchUrl;
        char* argv[] = {program.data(), configArg.data(), configPath.data(), url.data(), nullptr};
        const std::string log = std::string(KIRAVO_TEST_OUTPUT) + "/TwoClients_" + name + ".log";

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~CDriverProcess()
    {
        if (m_in >= 0)
            close(m_in); // the driver takes the end of its input as "quit"
        if (m_pid > 0 && !WaitExit(10000)) {
            ADD_FAILURE() << m_name << ": the client did not end after its input closed";
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    CDriverProcess(const CDriverProcess&) = delete;
    CDriverProcess& operator=(const CDriverProcess&) = delete;

    bool Started() const { return m_pid > 0; }

    // The driver's whole answer line ("ok ..." or "err ..."), or "lost ..." when none came in time.
    std::string Ask(const std::string& command, int timeoutMs = kStepMs)
    {
        std::string line = command + "\n";
        if (write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            return "lost: cannot write " + command;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (size_t eol = m_buffer.find('\n'); eol != std::string::npos) {
                std::string answer = m_buffer.substr(0, eol);
                m_buffer.erase(0, eol + 1);
                return answer;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "lost: no answer to " + command;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buf[512];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return "lost: the client ended before answering " + command;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // The answer's text after "ok"; a failure is recorded with the command.
    std::string Ok(const std::string& command, int timeoutMs = kStepMs)
    {
        std::string answer = Ask(command, timeoutMs);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << m_name << ": " << command << " -> " << answer;
        return answer.size() > 3 ? answer.substr(3) : std::string();
    }
    // Waits in the client until the query's answer matches.
    bool WaitFor(const std::string& query, const std::string& op, const std::string& value, int ms = kStepMs)
    {
        std::string command = "wait " + std::to_string(ms) + " " + query + " " + op + " " + value;
        std::string answer = Ask(command, ms + 5000);
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << m_name << ": " << command << " -> " << answer;
        return answer.rfind("ok", 0) == 0;
    }
    RECT Rect(const std::string& path)
    {
        std::istringstream in(Ok("rect " + path));
        RECT rc{};
        in >> rc.left >> rc.top >> rc.right >> rc.bottom;
        return rc;
    }
    // Ends the client through its main window and waits for the process.
    bool Quit()
    {
        Ok("quit");
        close(m_in);
        m_in = -1;
        return WaitExit(10000);
    }

private:
    bool WaitExit(int ms)
    {
        for (int waited = 0; waited < ms; waited += 20) {
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid || r < 0) {
                EXPECT_TRUE(r == m_pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << m_name << ": the client ended with status " << status;
                m_pid = -1;
                return true;
            }
            usleep(20000);
        }
        return false;
    }

    std::string m_name;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

std::string LaunchUrl(uint32_t userId, const char* name, int roleType)
{
    return " Kiravop://roomid=" + std::to_string(kRoom) + "&username=" + name + "&userid=" + std::to_string(userId) +
           "&roletype=" + std::to_string(roleType);
}

std::string Member(uint32_t userId, int role)
{
    return std::to_string(userId) + ":" + std::to_string(role);
}

using uitest::Near;
using uitest::Picture;

Picture Load(const std::string& path)
{
    Picture png;
    EXPECT_TRUE(platform::ui::LoadImagePixels(path, &png.argb, &png.width, &png.height)) << path;
    return png;
}

constexpr uint32_t kAccentBlue = 0xFF2563EB; // "Begin class"
constexpr uint32_t kEndRed = 0xFFDC2626;     // the text and icon of "End class"
constexpr uint32_t kEmptySlot = 0xFF111827;  // a conversation slot that hosts nothing

// Pixels of the rectangle near `color`.
int CountNear(const Picture& png, const RECT& rc, uint32_t color, int tolerance = 10)
{
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right; ++x)
            n += Near(png.At(x, y), color, tolerance) ? 1 : 0;
    return n;
}

// Pixels of the rectangle drawn light (text and icons on a dark surface).
int CountLight(const Picture& png, const RECT& rc)
{
    int n = 0;
    for (int y = rc.top; y < rc.bottom; ++y) {
        for (int x = rc.left; x < rc.right; ++x) {
            const uint32_t p = png.At(x, y);
            n += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 150 ? 1 : 0;
        }
    }
    return n;
}

class TwoClientsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN); // a client that died fails its step instead of ending the test
        ASSERT_TRUE(m_peer.Start());
        m_config = m_dir.Write("KiravoM.ini", "[gateway]\nip=127.0.0.1\nip2=127.0.0.1\nport=" +
                                                   std::to_string(m_peer.GatewayPort()) +
                                                   "\n\n[bitrate]\nkbps=240\n\n[language]\ntype=1\n");
    }
    std::unique_ptr<CDriverProcess> Client(const char* name, uint32_t userId, int roleType)
    {
        auto client = std::make_unique<CDriverProcess>(name, m_config, m_dir.Path() + name,
                                                       LaunchUrl(userId, name, roleType));
        EXPECT_TRUE(client->Started()) << name;
        return client;
    }

    testsupport::Watchdog m_watchdog{150};
    testpeer::CTestPeer m_peer;
    testsupport::TempDir m_dir;
    std::string m_config;
};

TEST_F(TwoClientsTest, TeacherAndStudentHoldAClassWithAConversation)
{
    auto teacher = Client("teacher", kTeacherId, 1); // the room's host: role 128
    auto student = Client("student", kStudentId, 4); // the audience: role 1
    ASSERT_TRUE(teacher->Started() && student->Started());

    // Both join and see each other in the roster.
    ASSERT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1", kLoginMs));
    ASSERT_TRUE(student->WaitFor("visible ApplyMicBtn", "==", "1", kLoginMs));
    EXPECT_EQ(teacher->Ok("role"), "128");
    EXPECT_EQ(student->Ok("role"), "1");
    ASSERT_TRUE(student->WaitFor("roster", "~", Member(kTeacherId, 128)));
    ASSERT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    EXPECT_EQ(student->Ok("visible ClassBeginBtn"), "0");

    // The teacher begins the class; both follow the class state.
    teacher->Ok("click ClassBeginBtn");
    EXPECT_TRUE(teacher->WaitFor("visible ClassOverBtn", "==", "1"));
    EXPECT_EQ(teacher->Ok("visible ClassBeginBtn"), "0");
    EXPECT_EQ(teacher->Ok("classstate"), "2");
    EXPECT_TRUE(student->WaitFor("classstate", "==", "2"));

    // The student applies for the microphone; the teacher's queue shows one.
    const std::string applyText = student->Ok("text ApplyMicBtn");
    student->Ok("click ApplyMicBtn");
    EXPECT_TRUE(student->WaitFor("role", "==", "130"));
    EXPECT_NE(student->Ok("text ApplyMicBtn"), applyText);
    EXPECT_TRUE(teacher->WaitFor("text MicListBtn", "==", "1"));
    EXPECT_EQ(teacher->Ok("enabled MicListBtn"), "1");
    EXPECT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 130)));

    // The teacher invites from the roster menu; the student's own conversation
    // opens on the teacher's slot with the invitation page.
    teacher->Ok("menu " + std::to_string(kStudentId) + " InviteSpeak");
    ASSERT_TRUE(student->WaitFor("role", "==", "131"));
    ASSERT_TRUE(student->WaitFor("hosted Conversation0", "==", "1"));
    EXPECT_EQ(student->Ok("visible Conversation0/VoiceSpeak"), "1");
    EXPECT_EQ(student->Ok("visible Conversation0/ButtonCtrlsFrame"), "0");

    // The student accepts with voice: both see the student speaking, each in a slot.
    student->Ok("click Conversation0/VoiceSpeak");
    EXPECT_TRUE(student->WaitFor("role", "==", "2"));
    EXPECT_TRUE(student->WaitFor("roster", "~", Member(kStudentId, 2)));
    EXPECT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 2)));
    EXPECT_TRUE(teacher->WaitFor("hosted Conversation0", "==", "1"));
    EXPECT_TRUE(teacher->WaitFor("text Conversation0/SpeakerNameLabel", "==", "student"));
    EXPECT_EQ(teacher->Ok("visible Conversation0/endbtn"), "1");
    EXPECT_EQ(student->Ok("hosted Conversation0"), "1");
    EXPECT_EQ(student->Ok("visible Conversation0/VoiceSpeak"), "0");
    EXPECT_EQ(student->Ok("visible Conversation0/ButtonCtrlsFrame"), "1");
    EXPECT_TRUE(teacher->WaitFor("text MicListBtn", "==", "1"));

    // Screenshots in class with the student speaking.
    const std::string out = KIRAVO_TEST_OUTPUT;
    teacher->Ok("shot " + out + "/TwoClients_teacher.png");
    student->Ok("shot " + out + "/TwoClients_student.png");
    {
        // The teacher: "End class" in red where the blue "Begin class" was.
        Picture shot = Load(out + "/TwoClients_teacher.png");
        const RECT over = teacher->Rect("ClassOverBtn");
        EXPECT_EQ(CountNear(shot, over, kAccentBlue), 0);
        EXPECT_GT(CountNear(shot, over, kEndRed, 40), 30);
        // Slot 0 holds the student's conversation window (the name and the
        // microphone drawn light on the dark page); slot 1 is an empty slot.
        EXPECT_GT(CountLight(shot, teacher->Rect("Conversation0")), 60);
        const RECT empty = teacher->Rect("Conversation1");
        EXPECT_EQ(CountLight(shot, empty), 0);
        EXPECT_TRUE(Near(shot.At((empty.left + empty.right) / 2, (empty.top + empty.bottom) / 2), kEmptySlot, 10));
        // The student: no class buttons, the own conversation in slot 0.
        Picture mine = Load(out + "/TwoClients_student.png");
        EXPECT_GT(CountLight(mine, student->Rect("Conversation0")), 60);
        EXPECT_EQ(CountLight(mine, student->Rect("Conversation1")), 0);
    }

    // A latecomer's user list carries the student's role: the speaker's
    // conversation opens there too.
    {
        auto late = Client("latecomer", kLateId, 4);
        ASSERT_TRUE(late->Started());
        EXPECT_TRUE(late->WaitFor("roster", "~", Member(kStudentId, 2), kLoginMs));
        EXPECT_TRUE(late->WaitFor("hosted Conversation0", "==", "1"));
        EXPECT_EQ(late->Ok("text Conversation0/SpeakerNameLabel"), "student");
        EXPECT_EQ(late->Ok("visible Conversation0/endbtn"), "0"); // not the latecomer's to end
        EXPECT_TRUE(late->Quit());
    }

    // The teacher ends the student's turn from the student's conversation.
    teacher->Ok("click Conversation0/endbtn");
    EXPECT_TRUE(student->WaitFor("role", "==", "1"));
    EXPECT_TRUE(teacher->WaitFor("roster", "~", Member(kStudentId, 1)));
    EXPECT_TRUE(teacher->WaitFor("hosted Conversation0", "==", "0"));
    EXPECT_TRUE(student->WaitFor("hosted Conversation0", "==", "0"));
    EXPECT_EQ(student->Ok("text ApplyMicBtn"), applyText);
    EXPECT_TRUE(teacher->WaitFor("text MicListBtn", "==", "0"));

    // The teacher ends the class.
    teacher->Ok("click ClassOverBtn");
    EXPECT_TRUE(teacher->WaitFor("visible ClassBeginBtn", "==", "1"));
    EXPECT_TRUE(student->WaitFor("classstate", "==", "4"));

    EXPECT_TRUE(student->Quit());
    EXPECT_TRUE(teacher->WaitFor("roster", "!~", Member(kStudentId, 1)));
    EXPECT_TRUE(teacher->Quit());
}

} // namespace
