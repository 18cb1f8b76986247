// Checks a downloaded installer against its detached Ed25519 signature (the 64
// raw signature bytes) with the public key of a PEM file.
#pragma once

#include <string>

// True only when the key file holds an Ed25519 public key and the signature
// verifies the whole file. `why` receives the reason of a failure.
bool VerifyInstallerSignature(const std::string& filePath, const std::string& signature,
                              const std::string& publicKeyPath, std::string* why = nullptr);
