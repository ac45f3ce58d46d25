// SHA-256 RSA signatures (PKCS#1 v1.5) of the Lenovo channel's payment parameters.
#pragma once

#include <string>

// The channel's private key in PEM form; empty until the channel's initialisation sets it.
// Set and read under a lock of its own; never logged.
void setRsaPrivateKeyPem(std::string pem);
std::string getRsaPrivateKeyPem();

// Base64 (one line, "=" padding) of the signature of `data`'s bytes under the key; empty when
// the key cannot be read or the signing fails. Any thread; keeps no state.
std::string RSASign(const std::string& data);
