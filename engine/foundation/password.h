// Table passwords.
//
// The key of an encrypted table is the MD5 digest of its password's bytes;
// the password text itself is never stored. What a table stores is its
// password digest enciphered under itself (two chained blocks), which tells
// whether a password fits without revealing it.
//
// A session holds one TDataPassword per password it knows, and every table
// it opens copies the one that fits. Copies share the cipher context (and so
// the key schedule, built once per password); the context lives until its
// last holder goes. Like the context, a password is used by one thread at a
// time: the session's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/cipher.h"
#include "engine/foundation/md5.h"

namespace cairn {

// A table password is 1 to 128 characters long once leading and trailing
// blanks are removed (creating or altering a table refuses others with
// 10015); the blanks themselves stay part of the password and its key.
// Characters are counted, not bytes, so the limit is the same in every
// script.
constexpr size_t kMaxTablePasswordLength = 128;
bool ValidTablePassword(std::string_view password);

class TDataPassword {
 public:
  // The password text (unchanged, blanks included), its digest, and a
  // context keyed with the digest.
  void Initialize(std::string_view password);

  // Takes the text, digest and context of value; the context is shared, not
  // duplicated. Copying a TDataPassword does the same.
  void Copy(const TDataPassword& value) { *this = value; }

  bool Initialized() const { return FData != nullptr; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }

  // The digest to store in a table encrypted with this password: the digest
  // enciphered as one buffer with this password's context.
  TMD5Digest EncipheredDigest() const;
  // True when storedDigest, deciphered with this password's context, is this
  // password's digest.
  bool CompareDigest(const TMD5Digest& storedDigest) const;
  // True when value is this password, byte for byte. Passwords are compared
  // by their bytes, never under a collation that may call two different
  // passwords equal.
  bool ComparePassword(std::string_view value) const { return value == FPassword; }

  // A buffer in place with this password's context. Requires Initialized().
  void Encrypt(void* buffer, size_t size) const { cairn::Encrypt(*FData, buffer, size); }
  void Decrypt(void* buffer, size_t size) const { cairn::Decrypt(*FData, buffer, size); }
  // See cairn::EncryptFrom.
  bool EncryptFrom(void* buffer, size_t size, size_t from) const {
    return cairn::EncryptFrom(*FData, buffer, size, from);
  }

 private:
  std::string FPassword;
  TMD5Digest FDigest;
  std::shared_ptr<TCipherContext> FData;
};

}  // namespace cairn
