// Fatal-signal handler and the signal-safe report writer.
#include "platform/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace platform {
namespace {

// Catches a set of fatal signals, hands the first to an installed filter and lets the signal's
// default action end the process. InstallCrashFilter does beforehand what a handler must not do:
// it works out the UTC offset, loads the unwinder and sets up the alternate stack. The filter can
// then use SignalSafeLocalTime, FormatSafeTime and WriteCrashReport, whose text is built in fixed
// buffers by the Append helpers. Install and handler share the filter pointer, the offset and the
// stack.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
constexpr size_t kAltStackSize = 64 * 1024;

std::atomic<CrashFilter> g_filter{nullptr};
// Never reset, so the filter runs at most once in the life of the process, even if it is installed
// again.
std::atomic<int> g_entered{0};
long g_utcOffsetSeconds = 0;
alignas(16) char g_altStack[kAltStackSize];

// Returns the new length, so calls can be chained. Text that doesn't fit is dropped, and one byte
// is kept for the terminator: a cap of 8 holds at most 7 characters.
size_t AppendStr(char* out, size_t cap, size_t len, const char* s)
{
    while (*s && len + 1 < cap)
        out[len++] = *s++;
    out[len < cap ? len : cap - 1] = '\0';
    return len;
}

size_t AppendDec(char* out, size_t cap, size_t len, long value, int width)
{
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    // Subtracting from 0UL gives the right magnitude even for the smallest long, whose plain
    // negation would overflow.
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && n < 22);
    // Digits were collected last first, so padding zeros go in behind them and the loop below
    // writes them out backwards: 7 at width 2 becomes 07. A minus sign doesn't count towards the
    // width.
    while (n < width && n < 22)
        digits[n++] = '0';
    if (negative && len + 1 < cap)
        out[len++] = '-';
    while (n > 0 && len + 1 < cap)
        out[len++] = digits[--n];
    out[len < cap ? len : cap - 1] = '\0';
    return len;
}

size_t AppendHex(char* out, size_t cap, size_t len, uintptr_t value)
{
    len = AppendStr(out, cap, len, "0x");
    // Starts at the top four bits and keeps leading zeros, so a 64-bit value takes 18 characters
    // with its prefix.
    for (int shift = static_cast<int>(sizeof(uintptr_t) * 8) - 4; shift >= 0; shift -= 4) {
        if (len + 1 >= cap)
            break;
        out[len++] = "0123456789abcdef"[(value >> shift) & 0xF];
    }
    out[len < cap ? len : cap - 1] = '\0';
    return len;
}

int WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Callers read 0 as success, so a failed write must never return it.
            return errno ? errno : EIO;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    default: return "signal";
    }
}

const void* ContextPc(void* context)
{
    if (!context)
        return nullptr;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

void OnFatalSignal(int sig, siginfo_t* si, void* context)
{
    // Only the first arrival gets in. A further fatal signal, such as a fault inside the filter,
    // goes straight to the default action instead of running the filter again.
    if (g_entered.fetch_add(1) == 0) {
        CrashInfo info;
        info.signal = sig;
        info.code = si ? si->si_code : 0;
        info.address = si ? si->si_addr : nullptr;
        info.context = context;
        info.pc = ContextPc(context);
        if (CrashFilter filter = g_filter.load())
            filter(&info);
    }
    // End the process the way the signal would have.
    signal(sig, SIG_DFL);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // once the handler returns.
    raise(sig);
}

// Days from 1970-01-01 to the civil date (Howard Hinnant's algorithm, inverted).
void CivilFromDays(long z, int& y, int& m, int& d)
{
    // Counts from 1 March of year 0, which puts a leap day at the end of its year; 146097 is the
    // days in 400 years. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, thus 1
    // January, and the year is raised from 1969 to 1970 because January and February close the
    // March-based year.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

} // namespace

bool InstallCrashFilter(CrashFilter filter)
{
    tzset();
    time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local))
        g_utcOffsetSeconds = local.tm_gmtoff;

    // backtrace() loads its unwinder on first use; do that now, not in the handler.
    void* warm[2];
    backtrace(warm, 2);

    // Stored before the handlers are installed, so a signal arriving right after finds its filter.
    g_filter.store(filter);
    if (!filter) {
        for (int sig : kSignals)
            signal(sig, SIG_DFL);
        return true;
    }
    stack_t ss {};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    // After a stack overflow the normal stack has no room for a handler; SA_ONSTACK moves it here.
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    bool ok = true;
    // The call stands before "&& ok", so one failure doesn't keep the remaining signals from being
    // set.
    for (int sig : kSignals)
        ok = sigaction(sig, &sa, nullptr) == 0 && ok;
    return ok;
}

SafeTime SignalSafeLocalTime()
{
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    long t = static_cast<long>(ts.tv_sec) + g_utcOffsetSeconds;
    long days = t / 86400;
    long secs = t % 86400;
    // Division rounds towards zero, so times before 1970 borrow a day: t = -1 becomes day -1 with
    // 86399 seconds, 1969-12-31 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    SafeTime st {};
    CivilFromDays(days, st.year, st.month, st.day);
    st.hour = static_cast<int>(secs / 3600);
    st.minute = static_cast<int>(secs / 60 % 60);
    st.second = static_cast<int>(secs % 60);
    return st;
}

size_t FormatSafeTime(char* out, size_t cap, const char* format, const SafeTime& t)
{
    if (!out || cap == 0)
        return 0;
    size_t len = 0;
    out[0] = '\0';
    for (const char* p = format; *p && len + 1 < cap; ++p) {
        // A single % at the very end is copied as it stands.
        if (*p != '%' || !p[1]) {
            out[len++] = *p;
            continue;
        }
        switch (*++p) {
        case 'Y': len = AppendDec(out, cap, len, t.year, 4); break;
        case 'm': len = AppendDec(out, cap, len, t.month, 2); break;
        case 'd': len = AppendDec(out, cap, len, t.day, 2); break;
        case 'H': len = AppendDec(out, cap, len, t.hour, 2); break;
        case 'M': len = AppendDec(out, cap, len, t.minute, 2); break;
        case 'S': len = AppendDec(out, cap, len, t.second, 2); break;
        // "%%" ends up here and gives one %; an unknown letter is copied without its %.
        default: out[len++] = *p; break;
        }
    }
    out[len] = '\0';
    return len;
}

int WriteCrashReport(int fd, const CrashInfo& info, const char* programName, const char* version)
{
    char line[256];
    size_t n = 0;
    n = AppendStr(line, sizeof line, 0, programName ? programName : "program");
    n = AppendStr(line, sizeof line, n, " crash report\nversion: ");
    n = AppendStr(line, sizeof line, n, version && *version ? version : "(none)");
    n = AppendStr(line, sizeof line, n, "\nsignal: ");
    n = AppendDec(line, sizeof line, n, info.signal, 1);
    n = AppendStr(line, sizeof line, n, " (");
    n = AppendStr(line, sizeof line, n, SignalName(info.signal));
    n = AppendStr(line, sizeof line, n, ") code ");
    n = AppendDec(line, sizeof line, n, info.code, 1);
    n = AppendStr(line, sizeof line, n, "\naddress: ");
    n = AppendHex(line, sizeof line, n, reinterpret_cast<uintptr_t>(info.address));
    n = AppendStr(line, sizeof line, n, "\npc: ");
    n = AppendHex(line, sizeof line, n, reinterpret_cast<uintptr_t>(info.pc));
    n = AppendStr(line, sizeof line, n, "\npid: ");
    n = AppendDec(line, sizeof line, n, getpid(), 1);
    n = AppendStr(line, sizeof line, n, "\nthread: ");
    n = AppendDec(line, sizeof line, n, gettid(), 1);
    n = AppendStr(line, sizeof line, n, "\n\nbacktrace of the faulting thread:\n");
    // Written before unwinding, so the signal and addresses are already out if a damaged stack
    // makes backtrace() fault.
    if (int err = WriteAll(fd, line, n))
        return err;

    void* frames[64];
    int count = backtrace(frames, 64);
    // Writes straight to the descriptor, without the malloc that backtrace_symbols needs.
    backtrace_symbols_fd(frames, count, fd);

    if (int err = WriteAll(fd, "\nmemory map:\n", 13))
        return err;
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        ssize_t got;
        while ((got = read(maps, buf, sizeof buf)) > 0) {
            if (int err = WriteAll(fd, buf, static_cast<size_t>(got))) {
                close(maps);
                return err;
            }
        }
        close(maps);
    }
    return 0;
}

} // namespace platform
