// CInstallerSignature: the signed statement that comes with an installer and
// the check of the installer's bytes against it while they stream in. The
// public key is built into the updater; no file or setting can change it.
//
// The statement is fetched from the installer's URL with ".sig" added to the
// path: ASCII, at most kMaxBytes, exactly these five lines, each ending in LF:
//   KiravoUpdate 1
//   version A.B.C.D       four decimal numbers 0..65535, no leading zeros
//   length N              the installer's size in bytes, decimal, 1..2^63-1
//   sha256 H              the installer's SHA-256, 64 lowercase hex digits
//   signature S           128 lowercase hex digits: the Ed25519 signature of
//                         the first four lines, byte for byte with their LFs
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CInstallerSignature
{
public:
    using Version = std::array<uint16_t, 4>;
    static constexpr size_t kMaxBytes = 1024;

    CInstallerSignature();
    ~CInstallerSignature();
    CInstallerSignature(const CInstallerSignature&) = delete;
    CInstallerSignature& operator=(const CInstallerSignature&) = delete;

    // Reads a statement in the form above; false (and nothing kept) for any
    // other text.
    bool Parse(const std::string& text);
    // True when the signature of the parsed statement is good for the key
    // built into the updater.
    bool IsSignedByBuiltInKey() const;
    // The same with a given 32-byte Ed25519 public key.
    bool IsSignedBy(const uint8_t* publicKey) const;

    const Version& GetVersion() const { return m_version; }
    uint64_t GetLength() const { return m_length; }

    // The streamed check: Begin, then Add every byte as it arrives, then
    // Matches answers whether exactly `length` bytes with the stated SHA-256
    // came.
    bool Begin();
    void Add(const void* data, size_t size);
    bool Matches();

    // "A.B.C.D" to its numbers; false for anything else.
    static bool ParseVersion(const std::string& text, Version& version);
    // The version this updater was built with: the suite that is installed.
    static Version InstalledVersion();

private:
    struct Digest;

    std::string m_signedText;
    Version m_version{};
    uint64_t m_length = 0;
    std::array<uint8_t, 32> m_sha256{};
    std::array<uint8_t, 64> m_signature{};
    bool m_parsed = false;
    std::unique_ptr<Digest> m_digest;
    uint64_t m_added = 0;
};
