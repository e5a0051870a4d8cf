#pragma once

#include <string>
#include <string_view>

namespace tavrix {

//! The MD5 digest of the bytes as 32 lower-case hexadecimal digits (OpenSSL's libcrypto). For
//! the tokens sites derive from a text, never for security.
std::string md5_hex(std::string_view bytes);

}  // namespace tavrix
