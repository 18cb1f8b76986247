// bench_class: one teacher and N students through the test peer and its
// stream relay, each a client driver process, on this machine. Per N it
// prints the time until every roster is full, CPU and memory per client and
// for the peer, the fan-out of chat lines (median and maximum delay, how many
// members stored each), and at every receiver the teacher's pictures and the
// speaking student's sound packets per second and the key frames asked for
// after a loss NACKs could not repair.
//   bench_class [--students N[,N...]] [--loss P] [--delay MS] [--seconds S]
// Defaults: 10 students, no loss, 20 s of class (the short form CI runs).
// Options of the benchmark library (--benchmark_*) are ignored, so the smoke
// step can run it beside the other benchmarks.
#include "bench/support/BenchEnv.h"
#include "testing/TestPeer.h"
#include "testing/clientdriver/DriverSpawn.h"
#include "testing/streamrelay/PeerStreamNode.h"
#include "testing/streamrelay/StreamRelay.h"

#include <QGuiApplication>

#include <sqlite3.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRoom = 5150;
constexpr uint32_t kTeacherId = 900;
constexpr uint32_t kFirstStudentId = 1000;
constexpr int kTeacherRole = 1;
constexpr int kStudentRole = 4;
// Default limit for one step, in ms. Where a driver does the waiting itself, its answer is given
// 5000 ms more.
constexpr int kStepMs = 20000;
// Lines of chat: from the teacher, the first and the last student.
constexpr int kChatLines = 3;

benchsupport::BenchEnv g_env("classbench");

double SinceMs(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// One client driver process: commands on its stdin, one answer line each on its stdout.
class Client
{
public:
    Client(uint32_t userId, int role, const std::string& config, const std::string& root)
        : m_userId(userId), m_root(root)
    {
        std::filesystem::create_directories(root);
        std::string name = (role == kTeacherRole ? "teacher" : "s") + std::to_string(userId);
        std::string url = " Kiravop://roomid=" + std::to_string(kRoom) + "&username=" + name +
                          "&userid=" + std::to_string(userId) + "&roletype=" + std::to_string(role);
        const clientdriver::DriverPipes p =
            clientdriver::SpawnDriver(KIRAVO_CLIENT_DRIVER, config, root, url, root + "/driver.log");
        m_pid = p.pid;
        m_in = p.in;
        m_out = p.out;
    }
    // Closing the input asks the driver to quit. It then gets up to 200 checks 50 ms apart, about
    // 10 s, before it is killed, so destroying a Client can block for that long.
    ~Client()
    {
        CloseInput();
        if (m_pid > 0) {
            for (int i = 0; i < 200 && waitpid(m_pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // When the loop has already reaped the child, this call returns -1 and not 0. The kill
            // is therefore reached only while the child is still running, and the last waitpid
            // then collects it.
            if (waitpid(m_pid, nullptr, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, nullptr, 0);
            }
        }
        // Closed only after the process has ended, so a driver still writing answers while it
        // quits does not meet a closed pipe.
        if (m_out >= 0)
            close(m_out);
    }
    // A copy would close the same descriptors and wait for the same process a second time. This is
    // why RunClass holds its clients through unique_ptr.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // The end of its input quits the client.
    void CloseInput()
    {
        if (m_in >= 0)
            close(m_in);
        // Marks the descriptor as closed, which lets RunClass close the input early and the
        // destructor call this again without effect.
        m_in = -1;
    }

    // Sends a command; its answer is read by Answer.
    void Send(const std::string& command)
    {
        std::string line = command + "\n";
        // Because main ignores SIGPIPE, writing to a driver that has ended returns an error here
        // and does not end the whole benchmark.
        if (write(m_in, line.data(), line.size()) < 0)
            m_lost = true;
    }
    // The next answer line within ms, "lost" when none came.
    std::string Answer(int ms = kStepMs)
    {
        // One deadline covers all the reads, so a line that arrives in pieces does not extend the
        // wait. With 0 ms it can still return a line that is already buffered. "lost" also stands
        // for a closed pipe or a read error.
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (size_t eol = m_buffer.find('\n'); eol != std::string::npos) {
                std::string line = m_buffer.substr(0, eol);
                // Removes just the returned line and its newline. With "ok 1\nok" buffered, the
                // caller gets "ok 1" and "ok" stays until the rest of its line arrives.
                m_buffer.erase(0, eol + 1);
                return line;
            }
            if (!ReadSome(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - Clock::now()).count())))
                return "lost";
        }
    }
    // Answers carry no mark of their command and are matched by order alone. An earlier answer
    // must have been read before this is called, or it would be taken for this command's.
    std::string Ask(const std::string& command, int ms = kStepMs)
    {
        Send(command);
        return Answer(ms);
    }
    // The driver is told to wait ms, and its answer is awaited 5 s longer: 20000 ms there, 25000
    // ms here. Without that margin, an answer sent just at the limit would be left over and taken
    // for the next command's.
    bool Wait(const std::string& query, int ms = kStepMs)
    {
        return Ask("wait " + std::to_string(ms) + " " + query, ms + 5000).rfind("ok", 0) == 0;
    }
    // Whether a whole answer line is waiting (reads what arrived, never blocks).
    bool HasAnswer()
    {
        // One read may bring only part of a line. That part stays in the buffer and the result is
        // false until a later call finds the newline.
        ReadSome(0);
        return m_buffer.find('\n') != std::string::npos;
    }

    // CPU seconds so far (user and system) and resident memory (MiB) now and at its peak.
    double CpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The process name stands in parentheses and may itself contain blanks or a closing
        // parenthesis, so fields are counted from the last one.
        size_t close = all.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream in(all.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        // The first word after the name is field 3 of the stat line; user time is field 14 and
        // system time field 15. Both are in clock ticks: at 100 ticks per second, 250 ticks give
        // 2.5 s.
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15)
                stime = std::stoull(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // The key includes the colon, as in "VmRSS:". atof skips the blanks and stops before the unit,
    // so "VmRSS:   204800 kB" gives 200 MiB. The result is 0 when the process or the key is not
    // found.
    double MemoryMiB(const char* key) const
    {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind(key, 0) == 0)
                return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
        return 0;
    }

    uint32_t UserId() const { return m_userId; }
    const std::string& Root() const { return m_root; }
    bool Started() const { return m_pid > 0 && !m_lost; }
    int OutFd() const { return m_out; }

private:
    // False on a timeout, an error or the end of the driver's output; callers cannot tell these
    // apart. A negative ms, from a deadline already past, is raised to 0 because poll would take
    // it as waiting without limit.
    bool ReadSome(int ms)
    {
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, std::max(ms, 0)) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(m_out, buf, sizeof buf);
        if (n <= 0)
            return false;
        m_buffer.append(buf, static_cast<size_t>(n));
        return true;
    }

    uint32_t m_userId;
    std::string m_root;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_lost = false;
    // Bytes read but not yet returned, possibly several lines or part of one.
    std::string m_buffer;
};

// Takes a copy because it sorts. For an even count it returns the upper of the two middle values:
// 1, 2, 3, 4 gives 3. Empty input gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The empty case needs its own answer, since max_element would return the end iterator, which must
// not be dereferenced.
double Max(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

double Min(const std::vector<double>& v)
{
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

// The peer and the relay run inside this process, so its own usage covers them along with the
// benchmark's loops. The client drivers are separate processes and are not counted.
double OwnCpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Rows of the client's chat store holding the token (the file found below its data folder).
int StoredLines(const std::string& root, const std::string& token)
{
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Stops at the first file of this name and returns its count; other files of the same name
        // below root are not looked at.
        if (error || it->path().filename() != "dat_02.db")
            continue;
        sqlite3* db = nullptr;
        int count = 0;
        if (sqlite3_open_v2(it->path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            // instr finds the token anywhere within the stored message, so text around it does not
            // matter. The token is bound as a parameter and needs no quoting.
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM MsgInfo WHERE instr(msg, ?1) > 0", -1, &statement,
                    nullptr) == SQLITE_OK) {
                sqlite3_bind_text(statement, 1, token.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(statement) == SQLITE_ROW)
                    count = sqlite3_column_int(statement, 0);
            }
            sqlite3_finalize(statement);
        }
        // A failed open can still leave a handle that must be closed, so this runs on both paths.
        // The statement is finalized first because sqlite3_close refuses a connection with open
        // statements; finalizing a null one does nothing.
        sqlite3_close(db);
        return count;
    }
    return 0;
}

// What Sonvia's log says one client received from a sender: pictures and
// sound packets per second, key frames asked for.
struct Received
{
    double fps = 0;
    double soundPerS = 0;
    double keyRequests = 0;
};

// Each matching log line overwrites the figures of the one before, so the last one found counts.
// Without a match all the figures stay 0.
Received ReceivedFrom(const std::string& root, uint32_t senderId)
{
    Received r;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error || it->path().filename() != "Sonvia.log")
            continue;
        std::ifstream log(it->path());
        // The " in " after the number ends the match: a search for user 900 does not accept a line
        // about user 9001.
        std::string wanted = "Info: Sonvia: from user " + std::to_string(senderId) + " in ";
        for (std::string line; std::getline(log, line);) {
            if (line.rfind(wanted, 0) != 0)
                continue;
            unsigned long long ms = 0, pictures = 0, sound = 0, keys = 0, videoMs = 0;
            int read = std::sscanf(line.c_str() + wanted.size(),
                "%llu ms: %llu pictures shown, %llu sound packets, %llu key frames asked for, video for %llu ms", &ms,
                &pictures, &sound, &keys, &videoMs);
            // Four values mean a line without the video time, which is still usable. Requiring ms
            // above 0 keeps the divisions below from dividing by zero.
            if (read >= 4 && ms > 0) {
                // Pictures over the time the picture was sent: the teacher's
                // sound reaches the first students long before the camera.
                const unsigned long long pictureMs = read == 5 && videoMs > 0 ? videoMs : ms;
                // For 20000 ms, 150 pictures, 1000 sound packets and video for 10000 ms, this
                // gives 15 pictures/s, while the sound is still taken over the full time: 50
                // packets/s.
                r.fps = static_cast<double>(pictures) * 1000.0 / static_cast<double>(pictureMs);
                r.soundPerS = static_cast<double>(sound) * 1000.0 / static_cast<double>(ms);
                r.keyRequests = static_cast<double>(keys);
            }
        }
    }
    return r;
}

struct Options
{
    std::vector<int> students{10};
    int lossPercent = 0;
    int delayMs = 0;
    int seconds = 20;
};

// Everything of one class; false when a step could not be taken.
bool RunClass(const Options& options, int students)
{
    // Each class size gets its own folder, such as class10, so stores and logs left by one size
    // are not read as results of another.
    std::string base = std::string(std::getenv("KIRAVO_DATA_ROOT")) + "/class" + std::to_string(students);
    std::filesystem::create_directories(base);
    testpeer::CTestPeer peer{testpeer::CTestPeer::Options()};
    if (!peer.Start()) {
        std::fprintf(stderr, "bench_class: the test peer did not start\n");
        return false;
    }
    streamrelay::CStreamRelay relay;
    if (streamrelay::ServeAsPeerStreamNode(relay, peer) == 0 || !relay.Start()) {
        std::fprintf(stderr, "bench_class: the stream relay did not start\n");
        return false;
    }
    relay.SetScript({static_cast<uint32_t>(options.lossPercent), static_cast<uint32_t>(options.delayMs)});
    std::string config = base + "/KiravoM.ini";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first client is started with it.
    std::ofstream(config) << "[gateway]\nip=127.0.0.1\nip2=127.0.0.1\nport=" << peer.GatewayPort()
                          << "\n\n[bitrate]\nkbps=240\n\n[language]\ntype=1\n";

    double peerCpu0 = OwnCpuSeconds();
    auto t0 = Clock::now();
    std::vector<std::unique_ptr<Client>> clients;
    // The order matters further down: index 0 is the teacher, index 1 the first student, who will
    // speak, and the last index the last student.
    clients.push_back(std::make_unique<Client>(kTeacherId, kTeacherRole, config, base + "/teacher"));
    for (int i = 0; i < students; ++i)
        clients.push_back(std::make_unique<Client>(kFirstStudentId + static_cast<uint32_t>(i), kStudentRole, config,
            base + "/s" + std::to_string(i)));
    Client& teacher = *clients.front();

    // Rosters: each client is asked again 100 ms after its last answer, on
    // its own, so a slow one holds back no other's figure.
    const size_t members = clients.size();
    std::vector<bool> full(members, false);
    // True while a roster answer is outstanding. It keeps a second command from being sent before
    // the first is answered.
    std::vector<bool> asked(members, false);
    std::vector<Clock::time_point> nextAsk(members, t0);
    std::vector<double> joinedMs(members, -1); // when the own row showed
    std::vector<double> fullAtMs(members, -1);
    std::vector<double> startCpuMs(members, 0); // CPU until its roster was full
    double fullMs = -1;
    while (SinceMs(t0) < 120000) {
        std::vector<pollfd> waiting;
        std::vector<size_t> waitingIndex;
        for (size_t i = 0; i < members; ++i) {
            if (full[i])
                continue;
            if (!asked[i] && Clock::now() >= nextAsk[i]) {
                clients[i]->Send("roster");
                asked[i] = true;
            }
            if (asked[i]) {
                waiting.push_back(pollfd{clients[i]->OutFd(), POLLIN, 0});
                waitingIndex.push_back(i);
            }
        }
        // The 10 ms limit brings the loop back even when nobody answers, so members whose next
        // question has fallen due are asked.
        poll(waiting.data(), waiting.size(), 10);
        for (size_t k = 0; k < waiting.size(); ++k) {
            const size_t i = waitingIndex[k];
            if (!(waiting[k].revents & (POLLIN | POLLHUP | POLLERR)) || !clients[i]->HasAnswer())
                continue;
            std::string answer = clients[i]->Answer(0);
            asked[i] = false;
            nextAsk[i] = Clock::now() + std::chrono::milliseconds(100);
            // Each blank-separated word after "ok" counts as one row. With 10 students the roster
            // is full at 11 words; any other answer counts as no rows.
            std::istringstream in(answer.rfind("ok", 0) == 0 ? answer.substr(2) : std::string());
            size_t rows = 0;
            for (std::string w; in >> w;)
                ++rows;
            if (rows > 0 && joinedMs[i] < 0)
                joinedMs[i] = SinceMs(t0);
            if (rows >= members) {
                full[i] = true;
                fullAtMs[i] = SinceMs(t0);
                // The process's CPU time counts from its own start, so no earlier reading has to
                // be subtracted.
                startCpuMs[i] = clients[i]->CpuSeconds() * 1000.0;
            }
        }
        if (std::all_of(full.begin(), full.end(), [](bool f) { return f; })) {
            // The slowest member sets the figure. If the 120 s run out first, fullMs stays -1, the
            // remaining steps still run, and the function returns false at the end.
            fullMs = Max(fullAtMs);
            break;
        }
    }
    size_t fullCount = static_cast<size_t>(std::count(full.begin(), full.end(), true));

    // The class begins; the first student speaks to all.
    Client& speaker = *clients[1];
    // Each step relies on the one before, and && skips the rest after the first failure. The
    // student must see the class begun before asking for the microphone, and the teacher invites
    // only once the roster shows that request. A failure prints a message, and the measurement
    // goes on.
    bool speaking = teacher.Wait("visible ClassBeginBtn == 1") && teacher.Ask("click ClassBeginBtn").rfind("ok", 0) == 0 &&
                    speaker.Wait("classstate == 2") && teacher.Ask("share cam 0").rfind("ok", 0) == 0 &&
                    speaker.Ask("click ApplyMicBtn").rfind("ok", 0) == 0 &&
                    teacher.Wait("roster ~ " + std::to_string(speaker.UserId()) + ":130") &&
                    teacher.Ask("menu " + std::to_string(speaker.UserId()) + " InviteSpeak").rfind("ok", 0) == 0 &&
                    speaker.Wait("hosted Conversation0 == 1") &&
                    speaker.Ask("click Conversation0/VoiceSpeak").rfind("ok", 0) == 0;
    if (!speaking)
        std::fprintf(stderr, "bench_class: the camera could not be shared or the first student made to speak\n");

    // Chat lines: everyone waits for the line, then its writer sends it.
    teacher.Ask("select AllowDiscuss 1");
    // All the waits are sent before an answer is read, so the drivers wait side by side: ten
    // students who never get there cost about 20 s, not 200.
    for (size_t i = 1; i < members; ++i)
        clients[i]->Send("wait " + std::to_string(kStepMs) + " enabled InputEdit == 1");
    for (size_t i = 1; i < members; ++i)
        clients[i]->Answer(kStepMs + 5000);
    std::vector<double> chatMs;
    std::vector<std::string> tokens;
    size_t chatMissed = 0;
    for (int line = 0; line < kChatLines; ++line) {
        // With a single student, the second and third lines both come from that student.
        Client& writer = line == 0 ? teacher : line == 1 ? *clients[1] : *clients.back();
        std::string token = "fanout" + std::to_string(line) + "x" + std::to_string(students);
        tokens.push_back(token);
        std::string wait = "wait " + std::to_string(kStepMs) + " text OutputEdit ~ " + token;
        for (auto& c : clients)
            if (c.get() != &writer)
                c->Send(wait);
        writer.Ask("type InputEdit " + token);
        // The clock starts after the typing and before the click, so the delays include the
        // sending but not the input.
        auto sent = Clock::now();
        writer.Ask("click SendTextBtn");
        // Answers arrive as each member shows the line.
        std::vector<bool> done(members, false);
        // The writer was sent no wait and counts as done from the start. With 10 students each
        // line can thus give at most 10 deliveries, 30 over the three lines.
        for (size_t i = 0; i < members; ++i)
            done[i] = clients[i].get() == &writer;
        while (!std::all_of(done.begin(), done.end(), [](bool d) { return d; }) && SinceMs(sent) < kStepMs + 5000) {
            for (size_t i = 0; i < members; ++i) {
                if (done[i] || !clients[i]->HasAnswer())
                    continue;
                done[i] = true;
                // Any other answer, such as the driver giving up its wait, counts as missed and
                // adds no delay.
                if (clients[i]->Answer(0).rfind("ok", 0) == 0)
                    chatMs.push_back(SinceMs(sent));
                else
                    ++chatMissed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (size_t i = 0; i < members; ++i)
            if (!done[i]) {
                ++chatMissed;
                // The late answer is read and dropped, so that it is not taken for the answer to
                // this member's next command.
                clients[i]->Answer(5000);
            }
    }

    // The class runs: CPU and memory over the measured seconds.
    std::vector<double> cpu0;
    for (auto& c : clients)
        cpu0.push_back(c->CpuSeconds());
    double peerCpuStart = OwnCpuSeconds();
    auto w0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    // The time really slept is used, since the sleep may last longer than asked.
    double wall = SinceMs(w0) / 1000.0;
    std::vector<double> cpuPercent, rssMiB, peakMiB;
    for (size_t i = 0; i < members; ++i) {
        // 3 s of CPU over 20 s give 15 %. A client busy on several cores can exceed 100 %.
        cpuPercent.push_back(100.0 * (clients[i]->CpuSeconds() - cpu0[i]) / wall);
        rssMiB.push_back(clients[i]->MemoryMiB("VmRSS:"));
        peakMiB.push_back(clients[i]->MemoryMiB("VmHWM:"));
    }
    double peerPercent = 100.0 * (OwnCpuSeconds() - peerCpuStart) / wall;
    (void)peerCpu0;

    // The clients end (Sonvia writes what it received), then their stores are read.
    std::vector<std::string> roots;
    std::vector<uint32_t> ids;
    for (auto& c : clients) {
        // Copied out because the clients are destroyed before their folders are read.
        roots.push_back(c->Root());
        ids.push_back(c->UserId());
        c->CloseInput(); // all quit at once; the loop below only waits
    }
    // Waits for every process to end, so the stores and logs are read only afterwards. The
    // references teacher and speaker must not be used from here on. The relay and the peer stop
    // later, so they are still there while the clients quit.
    clients.clear();
    relay.Stop();
    peer.Stop();

    std::vector<int> stored(kChatLines, 0);
    for (const std::string& root : roots)
        for (int line = 0; line < kChatLines; ++line)
            stored[static_cast<size_t>(line)] += StoredLines(root, tokens[static_cast<size_t>(line)]) > 0 ? 1 : 0;
    std::vector<double> fps, sound, keys;
    for (size_t i = 0; i < roots.size(); ++i) {
        if (i != 0) { // the teacher's picture at the students
            Received r = ReceivedFrom(roots[i], kTeacherId);
            fps.push_back(r.fps);
            keys.push_back(r.keyRequests);
        }
        // ids[1] is the speaker. With 10 students the sound list has 10 entries, the teacher and
        // nine students, and the picture list has 10, all the students.
        if (i != 1) // the speaker's sound at everyone else
            sound.push_back(ReceivedFrom(roots[i], ids[1]).soundPerS);
    }

    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("\nclass of 1 teacher + %d students, loss %d %%, delay %d ms, %d s measured, load %.1f %.1f %.1f\n",
        students, options.lossPercent, options.delayMs, options.seconds, load[0], load[1], load[2]);
    // The strings behind c_str() are temporaries that live until the whole printf call has ended,
    // so the pointers stay valid for it. Full at 5200 ms with the last join at 4000 ms prints 1200
    // ms after the last join.
    std::printf("  rosters full:             %s after the start, %s after the last join (%zu of %zu)\n",
        fullMs < 0 ? "never" : (std::to_string(static_cast<int>(fullMs)) + " ms").c_str(),
        fullMs < 0 ? "never" : (std::to_string(static_cast<int>(fullMs - Max(joinedMs))) + " ms").c_str(), fullCount,
        members);
    std::printf("  client CPU until full:    median %.0f  max %.0f ms (from its start to its full roster)\n",
                Median(startCpuMs), Max(startCpuMs));
    std::printf("  client CPU %% of a core:   median %.1f  max %.1f\n", Median(cpuPercent), Max(cpuPercent));
    std::printf("  client memory MiB:        median %.0f  max %.0f  (peak max %.0f)\n", Median(rssMiB), Max(rssMiB),
        Max(peakMiB));
    std::printf("  peer and relay CPU:       %.1f %% of a core\n", peerPercent);
    std::printf("  chat fan-out ms:          median %.0f  max %.0f  (%zu deliveries, %zu missed)\n", Median(chatMs),
        Max(chatMs), chatMs.size(), chatMissed);
    for (int line = 0; line < kChatLines; ++line)
        std::printf("  chat line %d stored by:    %d of %zu\n", line + 1, stored[static_cast<size_t>(line)],
            members);
    std::printf("  teacher's pictures/s:     min %.1f  median %.1f  (at %zu students)\n", Min(fps), Median(fps),
        fps.size());
    std::printf("  speaker's sound pkts/s:   min %.1f  median %.1f  (at %zu members)\n", Min(sound), Median(sound),
        sound.size());
    std::printf("  key frames asked (loss):  total %.0f  max at one student %.0f\n",
        [&] { double t = 0; for (double k : keys) t += k; return t; }(), Max(keys));
    std::printf("  relay: %llu forwarded, %llu not taken by its socket, %llu sent again, %llu key-frame requests "
                "passed on, %llu refused\n",
        static_cast<unsigned long long>(relay.Forwarded()), static_cast<unsigned long long>(relay.SendFailed()),
        static_cast<unsigned long long>(relay.Resent()), static_cast<unsigned long long>(relay.KeyRequests()),
        static_cast<unsigned long long>(relay.Refused()));
    std::fflush(stdout);
    // Only the rosters decide the result; missed chat lines or a silent speaker show in the output
    // alone.
    return fullMs >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Skipped as a single argument, so a value must be attached with "=". Every other option
        // takes the next argument as its value.
        if (arg.rfind("--benchmark", 0) == 0)
            continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "usage: bench_class [--students N[,N...]] [--loss P] [--delay MS] [--seconds S]\n");
            return 2;
        }
        std::string value = argv[++i];
        if (arg == "--students") {
            // The list replaces the default of 10: "5,20" runs a class of 5 and then one of 20.
            options.students.clear();
            std::istringstream in(value);
            // Text that is not a number becomes 0 and is raised to 1. At least one student is
            // needed because RunClass uses clients[1] as the speaker.
            for (std::string n; std::getline(in, n, ',');)
                options.students.push_back(std::max(1, std::atoi(n.c_str())));
        } else if (arg == "--loss") {
            options.lossPercent = std::clamp(std::atoi(value.c_str()), 0, 100);
        } else if (arg == "--delay") {
            options.delayMs = std::max(0, std::atoi(value.c_str()));
        } else if (arg == "--seconds") {
            options.seconds = std::max(1, std::atoi(value.c_str()));
        } else {
            std::fprintf(stderr, "bench_class: unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    // The peer's file server draws page names; it shows no window.
    QGuiApplication app(argc, argv);
    bool ok = true;
    // RunClass stands left of && so that the remaining sizes still run after one has failed; the
    // exit code is 1 if any did.
    for (int n : options.students)
        ok = RunClass(options, n) && ok;
    return ok ? 0 : 1;
}
