// The engine's block cipher: Blowfish in cipher-block-chaining mode.
//
// A buffer is enciphered on its own: its blocks of 8 bytes are chained from a
// zero initial vector, the last (size mod 8) bytes stay plain, and the
// chaining value is reset after every buffer, also when a callback failed.
// So equal buffers encipher equally, and no chain runs from one buffer into
// the next. Block halves are read and written most significant byte first,
// the byte order of the published test vectors.
//
// An application may replace the cipher through the four crypto callbacks,
// process-wide state of the foundation (the engine object forwards its
// setters here). Each entry point uses its callback when one is set and the
// built-in cipher otherwise. Set the callbacks while no cipher context is in
// use; they are read without locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cairn {

constexpr size_t kCipherBlockSize = 8;
// Size of the built-in context: initial vector, chaining value, keyed
// S-boxes and P-array.
constexpr int32_t kCipherContextSize = 4184;

// The crypto callbacks, each called with its client data first; their Boolean
// results are ignored.
//
// The crypto-init callback allocates its context with std::malloc (the
// engine's allocator) and returns it in OutData with its size; the engine
// owns it from then on and frees it with std::free when the last user of the
// context goes. A context made by the callback is only ever passed to the
// block and reset callbacks, so those must be set as well.
using pCryptoInitCallback = bool (*)(void* ClientData, const void* Key, int32_t KeyLen,
                                     void*& OutData, int32_t& OutDataBytes);
// Transforms one 8-byte block in place, chaining through the context.
using pEncryptBlockCallback = bool (*)(void* ClientData, void* Data, uint8_t* BlockBuffer);
using pDecryptBlockCallback = bool (*)(void* ClientData, void* Data, uint8_t* BlockBuffer);
// Chaining value := initial vector.
using pCryptoResetCallback = bool (*)(void* ClientData, void* Data);

// Install, or remove with a null function, one callback.
void SetCryptoInitCallback(void* clientData, pCryptoInitCallback f);
void SetEncryptBlockCallback(void* clientData, pEncryptBlockCallback f);
void SetDecryptBlockCallback(void* clientData, pDecryptBlockCallback f);
void SetCryptoResetCallback(void* clientData, pCryptoResetCallback f);

// A keyed cipher context with its chaining value. It holds the key schedule,
// built once per key, and is shared (std::shared_ptr) between a password and
// every table opened with it; it is freed when its last holder goes. One
// context must not be used by two threads at the same time.
class TCipherContext {
 public:
  ~TCipherContext();
  TCipherContext(const TCipherContext&) = delete;
  TCipherContext& operator=(const TCipherContext&) = delete;

  // What the block and reset callbacks receive, and its size in bytes.
  void* Data() const { return FData; }
  int32_t DataSize() const { return FDataSize; }
  // True for a context of the built-in cipher, false for one the crypto-init
  // callback made.
  bool BuiltIn() const { return FBuiltIn; }

 private:
  TCipherContext(void* data, int32_t dataSize, bool builtIn)
      : FData(data), FDataSize(dataSize), FBuiltIn(builtIn) {}
  friend std::shared_ptr<TCipherContext> CryptoInit(const void* key, int32_t keyLen);

  void* FData;
  int32_t FDataSize;
  bool FBuiltIn;
};

// Allocates and keys a context (chaining value zero). The built-in cipher
// takes keys of 1 to 56 bytes and throws std::invalid_argument for others;
// the engine always keys with a 16-byte digest. A "weak" key (one that gives
// duplicate S-box entries) is scheduled and used like any other.
std::shared_ptr<TCipherContext> CryptoInit(const void* key, int32_t keyLen);

// One block of 8 bytes in place. Encrypting: c = E(p xor chain), chain := c.
// Decrypting: p = D(c) xor chain, chain := c. A built-in operation on a
// context the callback made throws std::logic_error.
void EncryptBlock(TCipherContext& context, uint8_t* block);
void DecryptBlock(TCipherContext& context, uint8_t* block);
// Chaining value := initial vector (zero).
void CryptoReset(TCipherContext& context);

// A whole buffer in place, as described at the top. Allocates nothing.
void Encrypt(TCipherContext& context, void* buffer, size_t size);
void Decrypt(TCipherContext& context, void* buffer, size_t size);
// The rest of a buffer from byte `from` (a multiple of 8) on, when the bytes
// before it already hold what Encrypt of the whole buffer made of them: the
// chaining goes on from the last block before `from`, so the result is the
// whole buffer's encipherment, byte for byte. A buffer that changed only
// from some block on is enciphered again from there. Only the built-in
// cipher's chaining value can be set: false, with nothing done, when an
// encrypt-block callback is installed or the context is the callbacks'.
bool EncryptFrom(TCipherContext& context, void* buffer, size_t size, size_t from);

}  // namespace cairn
