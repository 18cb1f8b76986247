// Shared by the updater's tests: the project's test key to sign stand-in
// installers' statements with, stand-in programs that write down their
// argument, and a recording target for the download thread's reports.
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

// The private half of the project's test key, whose public half the updater
// is built with (KIRAVO_UPDATE_TEST_KEY). It lives here and nowhere else.
constexpr const char kTestKeySeed[] = "496439ce0f1d60c63baa8abcfe83d175055eb25ed4b7373daf274fcab0f3d32f";

inline std::string Hex(const unsigned char* data, size_t size)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}

// SHA-256 of bytes given in pieces.
class Sha256
{
public:
    Sha256() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(m_ctx); }
    void Add(const std::string& bytes) { EVP_DigestUpdate(m_ctx, bytes.data(), bytes.size()); }
    std::string HexDigest()
    {
        unsigned char out[32];
        unsigned int size = 0;
        EVP_DigestFinal_ex(m_ctx, out, &size);
        return Hex(out, size);
    }

private:
    EVP_MD_CTX* m_ctx;
};

inline std::string Sha256Hex(const std::string& bytes)
{
    Sha256 sha;
    sha.Add(bytes);
    return sha.HexDigest();
}

// An Ed25519 key that signs installer statements: the project's test key, or
// a random one (a key the updater does not know).
class SigningKey
{
public:
    SigningKey()
    {
        unsigned char seed[32];
        for (int i = 0; i < 32; ++i)
            seed[i] = static_cast<unsigned char>(std::stoi(std::string(kTestKeySeed + 2 * i, 2), nullptr, 16));
        m_key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    }
    static SigningKey Random() { return SigningKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")); }
    SigningKey(SigningKey&& other) noexcept : m_key(other.m_key) { other.m_key = nullptr; }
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
    // The signed statement of an installer: version, length and SHA-256.
    std::string Statement(const std::string& version, uint64_t length, const std::string& sha256Hex) const
    {
        std::string text = "KiravoUpdate 1\nversion " + version + "\nlength " + std::to_string(length) +
                           "\nsha256 " + sha256Hex + "\n";
        std::string sig = Sign(text);
        return text + "signature " + Hex(reinterpret_cast<const unsigned char*>(sig.data()), sig.size()) + "\n";
    }
    std::string Statement(const std::string& version, const std::string& installer) const
    {
        return Statement(version, installer.size(), Sha256Hex(installer));
    }

private:
    explicit SigningKey(EVP_PKEY* key) : m_key(key) {}
    EVP_PKEY* m_key;
};

// A version newer than the one the updater is built with.
constexpr const char kNewVersion[] = "99.0.0.0";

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
