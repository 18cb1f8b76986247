// Shared by the updater's tests: an Ed25519 key pair to sign stand-in
// installers with, stand-in programs that write down their argument, and a
// recording target for the download thread's reports.
#pragma once

#include "platform/MessagePost.h"
#include "tests/support/TempDir.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace updatetest {

class SigningKey
{
public:
    SigningKey() : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {}
    ~SigningKey() { EVP_PKEY_free(m_key); }

    // Writes the public key as PEM; answers the path.
    std::string WritePublicPem(const std::string& path) const
    {
        FILE* f = fopen(path.c_str(), "wb");
        PEM_write_PUBKEY(f, m_key);
        fclose(f);
        return path;
    }
    // The 64 raw signature bytes over the data.
    std::string Sign(const std::string& data) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = 64;
        std::string sig(64, '\0');
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        sig.resize(len);
        return sig;
    }

private:
    EVP_PKEY* m_key;
};

// A shell script that writes its argument count and first argument to
// `out`, then ends with `exitCode`.
inline std::string StandInScript(const std::string& out, int exitCode = 0)
{
    return "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" + out + ".tmp' && mv '" + out + ".tmp' '" + out +
           "'\nexit " + std::to_string(exitCode) + "\n";
}

// The count and argument a stand-in wrote, waiting up to `ms` for them.
inline bool ReadStandIn(const std::string& out, std::string& count, std::string& arg, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        std::ifstream in(out);
        if (in) {
            std::getline(in, count);
            std::getline(in, arg);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Records what is posted to its handle.
class ReportRecorder : public platform::IMessageTarget
{
public:
    struct Report
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    ReportRecorder() : m_hwnd(platform::RegisterMessageTarget(this)) {}
    ~ReportRecorder() override { platform::UnregisterMessageTarget(m_hwnd); }
    HWND Handle() const { return m_hwnd; }

    bool Post(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        std::lock_guard g(m_lock);
        m_reports.push_back({msg, wParam, lParam});
        m_changed.notify_all();
        return true;
    }
    // Waits for a final report ({0, error} or {100, 0}); false after `ms`.
    bool WaitFinal(Report& final, int ms = 10000)
    {
        std::unique_lock g(m_lock);
        return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (const Report& r : m_reports) {
                if (r.lParam != 0 || r.wParam >= 100) {
                    final = r;
                    return true;
                }
            }
            return false;
        });
    }
    // Waits for a progress report of at least `percent`.
    bool WaitProgress(WPARAM percent, int ms = 10000)
    {
        std::unique_lock g(m_lock);
        return m_changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
            for (const Report& r : m_reports)
                if (r.lParam == 0 && r.wParam >= percent)
                    return true;
            return false;
        });
    }
    std::vector<Report> Reports()
    {
        std::lock_guard g(m_lock);
        return m_reports;
    }

private:
    HWND m_hwnd;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
};

} // namespace updatetest
