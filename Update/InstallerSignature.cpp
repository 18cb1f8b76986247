// VerifyInstallerSignature with OpenSSL's EVP interface.
#include "Update/InstallerSignature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr size_t kSignatureBytes = 64;

struct FileCloser
{
    void operator()(FILE* f) const { fclose(f); }
};
struct KeyFree
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree
{
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

bool Fail(std::string* why, const char* text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool VerifyInstallerSignature(const std::string& filePath, const std::string& signature,
                              const std::string& publicKeyPath, std::string* why)
{
    if (signature.size() != kSignatureBytes)
        return Fail(why, "the signature is not 64 bytes");
    if (publicKeyPath.empty())
        return Fail(why, "no public key is configured");
    std::unique_ptr<FILE, FileCloser> keyFile(fopen(publicKeyPath.c_str(), "rb"));
    if (!keyFile)
        return Fail(why, "the public key file cannot be read");
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PUBKEY(keyFile.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return Fail(why, "the public key file holds no Ed25519 public key");

    std::ifstream in(filePath, std::ios::binary);
    if (!in)
        return Fail(why, "the installer cannot be read");
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return Fail(why, "the installer cannot be read");

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no digest, one call over the whole file.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return Fail(why, "the verifier cannot be set up");
    int verified = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), data.data(), data.size());
    if (verified != 1)
        return Fail(why, "the signature does not match the installer");
    return true;
}
