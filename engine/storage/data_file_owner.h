// What the data and blob files of one table need of the open table that owns
// them, beyond what every buffered file needs: the table's name for errors,
// the cipher of an encrypted table, and the password check when an encrypted
// data file is opened.
//
// The open table derives from this and overrides VerifyDigest to search its
// session's passwords and ask through the password callback.
#pragma once

#include <cstddef>
#include <string>

#include "engine/core/buffered_file.h"
#include "engine/foundation/md5.h"
#include "engine/foundation/password.h"

namespace cairn {

class TTableFileOwner : public TBufferedFileOwner {
 public:
  // The name that errors of the table's files carry.
  std::string FTableName;
  // The password the table was opened or created with; its context enciphers
  // the table's units.
  TDataPassword FDataPassword;

  // Called when an encrypted data file is opened, with the header's stored
  // Digest. Must leave FDataPassword holding a password that fits, or raise.
  // The default accepts FDataPassword when it fits and raises 10498 otherwise.
  virtual void VerifyDigest(const TMD5Digest& storedDigest);

  // A buffer in place with the table's password; raise 10498 when the table
  // holds no password.
  void Encrypt(void* buffer, size_t size) const;
  void Decrypt(void* buffer, size_t size) const;
  // Enciphers a buffer that changed only from byte `from` on, given the
  // bytes before it as Encrypt left them (EncryptFrom, cipher.h); false
  // when the cipher cannot do that (the buffer is then as it was).
  bool EncryptFrom(void* buffer, size_t size, size_t from) const;
};

}  // namespace cairn
