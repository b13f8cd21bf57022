#include "engine/foundation/cipher.h"

#include <nettle/blowfish.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace cairn {
namespace {

template <class F>
struct TCryptoCallback {
  void* ClientData = nullptr;
  F Function = nullptr;
};

struct TCryptoCallbacks {
  TCryptoCallback<pCryptoInitCallback> Init;
  TCryptoCallback<pEncryptBlockCallback> EncryptBlock;
  TCryptoCallback<pDecryptBlockCallback> DecryptBlock;
  TCryptoCallback<pCryptoResetCallback> Reset;
};

TCryptoCallbacks& Callbacks() {
  static TCryptoCallbacks callbacks;
  return callbacks;
}

// The built-in context: initial vector, chaining value and key schedule.
struct TBlowfishState {
  uint8_t InitialVector[kCipherBlockSize];
  uint8_t Chain[kCipherBlockSize];
  blowfish_ctx Schedule;
};
static_assert(sizeof(TBlowfishState) == kCipherContextSize);

TBlowfishState& BuiltInState(TCipherContext& context) {
  if (!context.BuiltIn())
    throw std::logic_error("cipher context was made by the crypto-init callback");
  return *static_cast<TBlowfishState*>(context.Data());
}

// Chains `blocks` blocks from p on. The chaining value stays in a register
// between blocks; only nettle's calls go through memory.
void BuiltInEncrypt(TBlowfishState& state, uint8_t* p, size_t blocks) {
  uint64_t chain;
  std::memcpy(&chain, state.Chain, kCipherBlockSize);
  for (; blocks > 0; --blocks, p += kCipherBlockSize) {
    uint64_t block;
    std::memcpy(&block, p, kCipherBlockSize);
    block ^= chain;
    std::memcpy(p, &block, kCipherBlockSize);
    blowfish_encrypt(&state.Schedule, kCipherBlockSize, p, p);
    std::memcpy(&chain, p, kCipherBlockSize);
  }
  std::memcpy(state.Chain, &chain, kCipherBlockSize);
}

// Deciphers in runs of up to kDecryptRun blocks, each run in one call of
// nettle's cipher: the blocks of a run do not depend on each other (each
// plain block needs only its own and the previous cipher block), so the
// processor overlaps them, where one call per block waits for each block in
// turn. The run's cipher text is kept first for the chaining.
constexpr size_t kDecryptRun = 64;

void BuiltInDecrypt(TBlowfishState& state, uint8_t* p, size_t blocks) {
  uint64_t chain;
  std::memcpy(&chain, state.Chain, kCipherBlockSize);
  uint64_t cipherText[kDecryptRun];
  while (blocks > 0) {
    const size_t run = std::min(blocks, kDecryptRun);
    std::memcpy(cipherText, p, run * kCipherBlockSize);
    blowfish_decrypt(&state.Schedule, run * kCipherBlockSize, p, p);
    for (size_t i = 0; i < run; ++i) {
      uint64_t block;
      std::memcpy(&block, p + i * kCipherBlockSize, kCipherBlockSize);
      block ^= i == 0 ? chain : cipherText[i - 1];
      std::memcpy(p + i * kCipherBlockSize, &block, kCipherBlockSize);
    }
    chain = cipherText[run - 1];
    p += run * kCipherBlockSize;
    blocks -= run;
  }
  std::memcpy(state.Chain, &chain, kCipherBlockSize);
}

// Runs every whole block of the buffer through the callback when it is set,
// otherwise through builtIn on the built-in state. The chaining value is reset
// afterwards, also when a callback threw on the way; a reset that fails then
// does not hide the first failure.
template <class TCallbackEntry, class TBuiltIn>
void TransformBuffer(TCipherContext& context, void* buffer, size_t size,
                     const TCallbackEntry& callback, TBuiltIn builtIn) {
  uint8_t* block = static_cast<uint8_t*>(buffer);
  const size_t blocks = size / kCipherBlockSize;
  try {
    if (callback.Function) {
      for (size_t i = 0; i < blocks; ++i, block += kCipherBlockSize)
        callback.Function(callback.ClientData, context.Data(), block);
    } else {
      builtIn(BuiltInState(context), block, blocks);
    }
  } catch (...) {
    try {
      CryptoReset(context);
    } catch (...) {
    }
    throw;
  }
  CryptoReset(context);
}

}  // namespace

void SetCryptoInitCallback(void* clientData, pCryptoInitCallback f) {
  Callbacks().Init = {clientData, f};
}
void SetEncryptBlockCallback(void* clientData, pEncryptBlockCallback f) {
  Callbacks().EncryptBlock = {clientData, f};
}
void SetDecryptBlockCallback(void* clientData, pDecryptBlockCallback f) {
  Callbacks().DecryptBlock = {clientData, f};
}
void SetCryptoResetCallback(void* clientData, pCryptoResetCallback f) {
  Callbacks().Reset = {clientData, f};
}

TCipherContext::~TCipherContext() {
  if (FBuiltIn)
    delete static_cast<TBlowfishState*>(FData);
  else
    std::free(FData);
}

std::shared_ptr<TCipherContext> CryptoInit(const void* key, int32_t keyLen) {
  const auto& init = Callbacks().Init;
  if (init.Function) {
    void* data = nullptr;
    int32_t dataBytes = 0;
    init.Function(init.ClientData, key, keyLen, data, dataBytes);
    return std::shared_ptr<TCipherContext>(new TCipherContext(data, dataBytes, false));
  }
  if (keyLen < 1 || keyLen > BLOWFISH_MAX_KEY_SIZE)
    throw std::invalid_argument("Blowfish keys are 1 to 56 bytes long");
  auto state = std::make_unique<TBlowfishState>();  // zero vector and chain
  // The result only reports a weak key (duplicate S-box entries); the
  // schedule is complete and enciphers correctly, and refusing it would lock
  // out about one password in 33,000.
  static_cast<void>(blowfish_set_key(&state->Schedule, static_cast<size_t>(keyLen),
                                     static_cast<const uint8_t*>(key)));
  std::unique_ptr<TCipherContext> context(
      new TCipherContext(state.get(), kCipherContextSize, true));
  state.release();
  return context;
}

void EncryptBlock(TCipherContext& context, uint8_t* block) {
  const auto& callback = Callbacks().EncryptBlock;
  if (callback.Function)
    callback.Function(callback.ClientData, context.Data(), block);
  else
    BuiltInEncrypt(BuiltInState(context), block, 1);
}

void DecryptBlock(TCipherContext& context, uint8_t* block) {
  const auto& callback = Callbacks().DecryptBlock;
  if (callback.Function)
    callback.Function(callback.ClientData, context.Data(), block);
  else
    BuiltInDecrypt(BuiltInState(context), block, 1);
}

void CryptoReset(TCipherContext& context) {
  const auto& callback = Callbacks().Reset;
  if (callback.Function) {
    callback.Function(callback.ClientData, context.Data());
    return;
  }
  TBlowfishState& state = BuiltInState(context);
  std::memcpy(state.Chain, state.InitialVector, kCipherBlockSize);
}

void Encrypt(TCipherContext& context, void* buffer, size_t size) {
  TransformBuffer(context, buffer, size, Callbacks().EncryptBlock, BuiltInEncrypt);
}

void Decrypt(TCipherContext& context, void* buffer, size_t size) {
  TransformBuffer(context, buffer, size, Callbacks().DecryptBlock, BuiltInDecrypt);
}

bool EncryptFrom(TCipherContext& context, void* buffer, size_t size, size_t from) {
  if (Callbacks().EncryptBlock.Function || !context.BuiltIn()) return false;
  if (from % kCipherBlockSize != 0 || from > size)
    throw std::invalid_argument("a buffer is enciphered again from a block boundary within it");
  TBlowfishState& state = BuiltInState(context);
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  if (from > 0) std::memcpy(state.Chain, bytes + from - kCipherBlockSize, kCipherBlockSize);
  BuiltInEncrypt(state, bytes + from, size / kCipherBlockSize - from / kCipherBlockSize);
  std::memcpy(state.Chain, state.InitialVector, kCipherBlockSize);
  return true;
}

}  // namespace cairn
