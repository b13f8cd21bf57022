// The replacements of the engine's cipher, compression and full-text
// filters, installed as engine callbacks while a handler is set.
#include "components/cairn_engine.h"

namespace cairn {
namespace {

const TCairnEngineHooks& HooksOf(void* clientData) {
  return static_cast<TCairnEngineInstance*>(clientData)->Hooks();
}

TCairnEngine& SenderOf(void* clientData) {
  return static_cast<TCairnEngineInstance*>(clientData)->Sender();
}

bool CallCryptoInit(void* clientData, const void* key, int32_t keyLength, void*& data,
                    int32_t& dataBytes) {
  HooksOf(clientData).OnCryptoInit(SenderOf(clientData), key, keyLength, data, dataBytes);
  return true;
}

bool CallEncryptBlock(void* clientData, void* data, uint8_t* block) {
  HooksOf(clientData).OnEncryptBlock(SenderOf(clientData), data, block);
  return true;
}

bool CallDecryptBlock(void* clientData, void* data, uint8_t* block) {
  HooksOf(clientData).OnDecryptBlock(SenderOf(clientData), data, block);
  return true;
}

bool CallCryptoReset(void* clientData, void* data) {
  HooksOf(clientData).OnCryptoReset(SenderOf(clientData), data);
  return true;
}

bool CallCompress(void* clientData, const uint8_t* in, size_t inBytes, uint8_t level,
                  std::vector<uint8_t>& out) {
  HooksOf(clientData).OnCompress(SenderOf(clientData), in, inBytes, level, out);
  return true;
}

bool CallDecompress(void* clientData, const uint8_t* in, size_t inBytes,
                    std::vector<uint8_t>& out) {
  HooksOf(clientData).OnDecompress(SenderOf(clientData), in, inBytes, out);
  return true;
}

bool CallTextIndexFilter(void* clientData, std::string_view tableName, std::string_view fieldName,
                         std::string& text) {
  HooksOf(clientData)
      .OnTextIndexFilter(SenderOf(clientData), std::string(tableName), std::string(fieldName),
                         text);
  return true;
}

bool CallTextIndexTokenFilter(void* clientData, std::string_view tableName,
                              std::string_view fieldName, std::string_view token, bool& include) {
  HooksOf(clientData)
      .OnTextIndexTokenFilter(SenderOf(clientData), std::string(tableName), std::string(fieldName),
                              std::string(token), include);
  return true;
}

// The engine's callback while the handler is set (and the instance
// installs), else none.
template <class F, class H>
F When(bool install, const H& handler, F callback) {
  return install && handler ? callback : nullptr;
}

}  // namespace

void TCairnEngineInstance::InstallHooks(bool install) {
  const TCairnEngineHooks& h = FHooks;
  void* self = install ? this : nullptr;
  FHandle.SetCryptoInitCallback(self, When(install, h.OnCryptoInit, &CallCryptoInit));
  FHandle.SetEncryptBlockCallback(self, When(install, h.OnEncryptBlock, &CallEncryptBlock));
  FHandle.SetDecryptBlockCallback(self, When(install, h.OnDecryptBlock, &CallDecryptBlock));
  FHandle.SetCryptoResetCallback(self, When(install, h.OnCryptoReset, &CallCryptoReset));
  FHandle.SetCompressCallback(self, When(install, h.OnCompress, &CallCompress));
  FHandle.SetDecompressCallback(self, When(install, h.OnDecompress, &CallDecompress));
  FHandle.SetTextIndexFilterCallback(self,
                                     When(install, h.OnTextIndexFilter, &CallTextIndexFilter));
  FHandle.SetTextIndexTokenFilterCallback(
      self, When(install, h.OnTextIndexTokenFilter, &CallTextIndexTokenFilter));
}

}  // namespace cairn
