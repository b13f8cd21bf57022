#include "engine/storage/data_file_owner.h"

#include "engine/foundation/errors.h"

namespace cairn {

void TTableFileOwner::VerifyDigest(const TMD5Digest& storedDigest) {
  if (!FDataPassword.Initialized() || !FDataPassword.CompareDigest(storedDigest))
    RaiseTableError(CAIRN_NOTSUFFTABLERIGHTS, FTableName);
}

void TTableFileOwner::Encrypt(void* buffer, size_t size) const {
  if (!FDataPassword.Initialized()) RaiseTableError(CAIRN_NOTSUFFTABLERIGHTS, FTableName);
  FDataPassword.Encrypt(buffer, size);
}

bool TTableFileOwner::EncryptFrom(void* buffer, size_t size, size_t from) const {
  if (!FDataPassword.Initialized()) RaiseTableError(CAIRN_NOTSUFFTABLERIGHTS, FTableName);
  return FDataPassword.EncryptFrom(buffer, size, from);
}

void TTableFileOwner::Decrypt(void* buffer, size_t size) const {
  if (!FDataPassword.Initialized()) RaiseTableError(CAIRN_NOTSUFFTABLERIGHTS, FTableName);
  FDataPassword.Decrypt(buffer, size);
}

}  // namespace cairn
