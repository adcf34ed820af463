// The crypto module, loaded when it is first needed: OpenSSL and libfuzzy
// cost a program that never verifies or hashes nothing at start-up.
#pragma once

#include "signatures/crypto/CryptoApi.h"

#include <string>

namespace vorlith {

// The module's Api; null when it cannot be loaded, and then `why` (if given)
// says why.
crypto::Api* CryptoModule(std::string* why = nullptr);

} // namespace vorlith
