/*
 * Hashes a byte string with OpenSSL's one-shot EVP_Digest and spells the result in hexadecimal,
 * throwing Error when OpenSSL reports failure.
 */
#include "format/digest.h"

#include <openssl/evp.h>

#include "base/error.h"

namespace tavrix {

std::string md5_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw Error("无法计算 MD5");
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0x3f becomes "3f".
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 0xf];
  }
  return out;
}

}  // namespace tavrix
