// CInstallerSignature with OpenSSL's EVP interface: Ed25519 for the statement,
// SHA-256 over the installer's bytes as they are written.
#include "Update/InstallerSignature.h"

#include <openssl/evp.h>

#include <cstring>
#include <limits>

#ifndef KIRAVO_UPDATE_PUBLIC_KEY
#error "KIRAVO_UPDATE_PUBLIC_KEY (64 hex digits) is a build setting"
#endif
#ifndef KIRAVO_UPDATE_INSTALLED_VERSION
#error "KIRAVO_UPDATE_INSTALLED_VERSION (A.B.C.D) is a build setting"
#endif

namespace {

// Checks a signed statement about an installer, then the installer's bytes against that statement.
// Parse keeps the numbers, the hash, the signature and the exact signed text, and sets m_parsed
// only when every part was good; IsSignedBy, Begin and Matches refuse without it. Begin, Add and
// Matches, called in that order, hash and count the streamed bytes and compare both with the
// parsed values. The two checks are independent: Matches says nothing about the signature, so a
// caller needs both.
constexpr const char kMagicLine[] = "KiravoUpdate 1\n";

struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // Uppercase A to F gives -1, so a hash or signature has just one accepted spelling.
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Lowercase hex of exactly 2 x size digits.
bool ReadHex(const std::string& text, uint8_t* out, size_t size)
{
    // Tested first because the loop reads two characters for each byte without a further bounds
    // check.
    if (text.size() != size * 2)
        return false;
    for (size_t i = 0; i < size; ++i) {
        int hi = HexValue(text[2 * i]);
        int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The first digit is the high half: "a3" gives 10 * 16 + 3 = 163.
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// Decimal digits without a leading zero (except "0" itself), up to `max`.
bool ReadDecimal(const std::string& text, uint64_t max, uint64_t& value)
{
    // Nineteen digits are at most 9999999999999999999, which is below 2^64, so the sum cannot wrap
    // and one comparison with `max` at the end is enough.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text[0] == '0'))
        return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value <= max;
}

// The next line of `text` from `at` that starts with `key` and a blank: its
// value, `at` moved past its LF.
bool ReadLine(const std::string& text, size_t& at, const char* key, std::string& value)
{
    size_t keyLength = std::strlen(key);
    // The size test stands before the index, for a text that ends right after the key. An empty
    // value passes here; the number and hex readers refuse it.
    if (text.compare(at, keyLength, key) != 0 || at + keyLength >= text.size() || text[at + keyLength] != ' ')
        return false;
    size_t start = at + keyLength + 1;
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
        return false;
    value = text.substr(start, end - start);
    at = end + 1;
    return true;
}

} // namespace

struct CInstallerSignature::Digest
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx{EVP_MD_CTX_new()};
};

// Defined here, where Digest is a complete type, because destroying the unique_ptr to it needs
// that.
CInstallerSignature::CInstallerSignature() = default;
CInstallerSignature::~CInstallerSignature() = default;

bool CInstallerSignature::ParseVersion(const std::string& text, Version& version)
{
    Version parsed{};
    size_t at = 0;
    for (size_t i = 0; i < parsed.size(); ++i) {
        // The last part runs to the end of the text, so in "1.2.3.4.5" it is "4.5", which
        // ReadDecimal refuses at the dot.
        size_t dot = i + 1 < parsed.size() ? text.find('.', at) : text.size();
        if (dot == std::string::npos)
            return false;
        uint64_t value = 0;
        if (!ReadDecimal(text.substr(at, dot - at), 65535, value))
            return false;
        parsed[i] = static_cast<uint16_t>(value);
        at = dot + 1;
    }
    // Assigned only after all four parts were good; a failure leaves the caller's value as it was.
    version = parsed;
    return true;
}

CInstallerSignature::Version CInstallerSignature::InstalledVersion()
{
    Version version{};
    ParseVersion(KIRAVO_UPDATE_INSTALLED_VERSION, version);
    return version;
}

bool CInstallerSignature::Parse(const std::string& text)
{
    // Cleared before anything is read, so a failed second Parse also disables the checks for an
    // earlier statement.
    m_parsed = false;
    // sizeof counts the terminating NUL of the literal, hence the - 1 here and below.
    if (text.size() > kMaxBytes || text.compare(0, sizeof kMagicLine - 1, kMagicLine) != 0)
        return false;
    size_t at = sizeof kMagicLine - 1;
    std::string version, length, sha256, signature;
    if (!ReadLine(text, at, "version", version) || !ReadLine(text, at, "length", length) ||
        !ReadLine(text, at, "sha256", sha256))
        return false;
    // `at` now stands just past the LF of the sha256 line, which is where the signed part ends.
    size_t signedEnd = at;
    // The signature line must be the last one; text after it would be covered by no signature.
    if (!ReadLine(text, at, "signature", signature) || at != text.size())
        return false;
    uint64_t size = 0;
    if (!ParseVersion(version, m_version) ||
        !ReadDecimal(length, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), size) || size == 0 ||
        !ReadHex(sha256, m_sha256.data(), m_sha256.size()) ||
        !ReadHex(signature, m_signature.data(), m_signature.size()))
        return false;
    m_length = size;
    // Kept as received instead of being rebuilt from the fields, since the signature holds for
    // these exact bytes.
    m_signedText = text.substr(0, signedEnd);
    m_parsed = true;
    return true;
}

bool CInstallerSignature::IsSignedBy(const uint8_t* publicKey) const
{
    if (!m_parsed)
        return false;
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey, 32));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no digest, one call over the text.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL returns 1 only for a good signature, and 0 or a negative value otherwise, so the
    // result must be compared with 1 and not used as a truth value.
    return EVP_DigestVerify(ctx.get(), m_signature.data(), m_signature.size(),
                            reinterpret_cast<const unsigned char*>(m_signedText.data()), m_signedText.size()) == 1;
}

bool CInstallerSignature::IsSignedByBuiltInKey() const
{
    uint8_t key[32];
    if (!ReadHex(KIRAVO_UPDATE_PUBLIC_KEY, key, sizeof key))
        return false;
    return IsSignedBy(key);
}

bool CInstallerSignature::Begin()
{
    // A fresh count and context let a new download start over after one that broke off.
    m_added = 0;
    m_digest = std::make_unique<Digest>();
    return m_parsed && m_digest->ctx && EVP_DigestInit_ex(m_digest->ctx.get(), EVP_sha256(), nullptr) == 1;
}

void CInstallerSignature::Add(const void* data, size_t size)
{
    if (m_digest && m_digest->ctx)
        EVP_DigestUpdate(m_digest->ctx.get(), data, size);
    m_added += size;
}

bool CInstallerSignature::Matches()
{
    // The length is compared before the hash is finished, so a short or overlong download fails
    // here.
    if (!m_parsed || !m_digest || !m_digest->ctx || m_added != m_length)
        return false;
    uint8_t sha256[32];
    unsigned int size = 0;
    bool ok = EVP_DigestFinal_ex(m_digest->ctx.get(), sha256, &size) == 1 && size == sizeof sha256 &&
              std::memcmp(sha256, m_sha256.data(), sizeof sha256) == 0;
    // A finished context takes no more data. Dropping it makes a second Matches return false until
    // Begin is called again.
    m_digest.reset();
    return ok;
}
