#include "engine/foundation/cipher.h"

#include <nettle/blowfish.h>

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

// Blowfish's function F on nettle's key schedule.
inline uint32_t RoundFunction(const blowfish_ctx& key, uint32_t x) {
  return ((key.s[0][x >> 24] + key.s[1][(x >> 16) & 0xFF]) ^ key.s[2][(x >> 8) & 0xFF]) +
         key.s[3][x & 0xFF];
}

inline uint32_t LoadHalf(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void StoreHalf(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Deciphers `Lanes` consecutive blocks in place, each on its own (no
// chaining), with the same result as nettle's blowfish_decrypt. One block
// waits for each of its 16 rounds' table look-ups in turn; independent
// blocks side by side let the processor overlap their look-ups, which makes
// four of them take little longer than one. Cipher-block chaining allows
// this when deciphering only: each plain block needs its own and the
// previous cipher block, never the previous plain block.
template <size_t Lanes>
void DecipherBlocks(const blowfish_ctx& key, uint8_t* p) {
  uint32_t left[Lanes], right[Lanes];
  for (size_t k = 0; k < Lanes; ++k) {
    left[k] = LoadHalf(p + k * kCipherBlockSize);
    right[k] = LoadHalf(p + k * kCipherBlockSize + 4);
  }
  // The rounds in reverse order of the subkeys, two per pass so that the
  // halves change roles without a swap.
  for (int i = 17; i > 1; i -= 2) {
    for (size_t k = 0; k < Lanes; ++k) {
      left[k] ^= key.p[i];
      right[k] ^= RoundFunction(key, left[k]);
    }
    for (size_t k = 0; k < Lanes; ++k) {
      right[k] ^= key.p[i - 1];
      left[k] ^= RoundFunction(key, right[k]);
    }
  }
  for (size_t k = 0; k < Lanes; ++k) {
    StoreHalf(p + k * kCipherBlockSize, right[k] ^ key.p[0]);
    StoreHalf(p + k * kCipherBlockSize + 4, left[k] ^ key.p[1]);
  }
}

void BuiltInDecrypt(TBlowfishState& state, uint8_t* p, size_t blocks) {
  constexpr size_t kLanes = 4;
  uint64_t chain;
  std::memcpy(&chain, state.Chain, kCipherBlockSize);
  while (blocks > 0) {
    const size_t n = blocks >= kLanes ? kLanes : 1;
    uint64_t cipherText[kLanes];
    std::memcpy(cipherText, p, n * kCipherBlockSize);
    if (n == kLanes) {
      DecipherBlocks<kLanes>(state.Schedule, p);
    } else {
      DecipherBlocks<1>(state.Schedule, p);
    }
    for (size_t k = 0; k < n; ++k) {
      uint64_t block;
      std::memcpy(&block, p + k * kCipherBlockSize, kCipherBlockSize);
      block ^= k == 0 ? chain : cipherText[k - 1];
      std::memcpy(p + k * kCipherBlockSize, &block, kCipherBlockSize);
    }
    chain = cipherText[n - 1];
    p += n * kCipherBlockSize;
    blocks -= n;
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

}  // namespace cairn
