// The engine's buffer cipher against nettle's raw Blowfish over the same
// 4 KiB buffers (the size of an index page).
//
// The engine chains the blocks and resets the chain per buffer. Its
// encryption should stay within 10% of nettle doing the same work
// (NettleBlowfishCbc: nettle's own chaining over its raw cipher).
// NettleBlowfishEncrypt enciphers the blocks on their own; it is faster than
// any chained encryption because independent blocks overlap in the
// processor, while each chained block waits for the previous cipher text.
// Deciphering has no such wait: the engine deciphers runs of blocks in one
// call of nettle's cipher and chains them afterwards, so EngineDecrypt
// should come within 10% of NettleBlowfishDecrypt, nettle's raw cipher over
// the whole buffer.
#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>
#include <nettle/cbc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/cipher.h"
#include "engine/foundation/md5.h"

namespace {

constexpr size_t kBufferSize = 4096;

std::vector<uint8_t> Key() {
  std::vector<uint8_t> key(16);
  cairn::MD5Digest("benchmark password").ToBytes(key.data());
  return key;
}

std::vector<uint8_t> Buffer() {
  std::vector<uint8_t> buffer(kBufferSize);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
  return buffer;
}

// Runs transform over the same 4 KiB buffer again and again.
template <class TTransform>
void OverBuffers(benchmark::State& state, TTransform transform) {
  std::vector<uint8_t> buffer = Buffer();
  for (auto _ : state) {
    transform(buffer.data(), buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBufferSize));
}

std::shared_ptr<cairn::TCipherContext> EngineContext() {
  const std::vector<uint8_t> key = Key();
  return cairn::CryptoInit(key.data(), static_cast<int32_t>(key.size()));
}

blowfish_ctx NettleSchedule() {
  const std::vector<uint8_t> key = Key();
  blowfish_ctx schedule;
  static_cast<void>(blowfish_set_key(&schedule, key.size(), key.data()));
  return schedule;
}

void EngineEncrypt(benchmark::State& state) {
  auto context = EngineContext();
  OverBuffers(state, [&](uint8_t* data, size_t size) { cairn::Encrypt(*context, data, size); });
}
BENCHMARK(EngineEncrypt);

void EngineDecrypt(benchmark::State& state) {
  auto context = EngineContext();
  OverBuffers(state, [&](uint8_t* data, size_t size) { cairn::Decrypt(*context, data, size); });
}
BENCHMARK(EngineDecrypt);

void NettleBlowfishEncrypt(benchmark::State& state) {
  const blowfish_ctx schedule = NettleSchedule();
  OverBuffers(state,
              [&](uint8_t* data, size_t size) { blowfish_encrypt(&schedule, size, data, data); });
}
BENCHMARK(NettleBlowfishEncrypt);

void NettleBlowfishDecrypt(benchmark::State& state) {
  const blowfish_ctx schedule = NettleSchedule();
  OverBuffers(state,
              [&](uint8_t* data, size_t size) { blowfish_decrypt(&schedule, size, data, data); });
}
BENCHMARK(NettleBlowfishDecrypt);

void BlowfishBlocks(const void* schedule, size_t length, uint8_t* dst, const uint8_t* src) {
  blowfish_encrypt(static_cast<const blowfish_ctx*>(schedule), length, dst, src);
}

void NettleBlowfishCbcEncrypt(benchmark::State& state) {
  const blowfish_ctx schedule = NettleSchedule();
  OverBuffers(state, [&](uint8_t* data, size_t size) {
    uint8_t iv[BLOWFISH_BLOCK_SIZE] = {};
    cbc_encrypt(&schedule, BlowfishBlocks, BLOWFISH_BLOCK_SIZE, iv, size, data, data);
  });
}
BENCHMARK(NettleBlowfishCbcEncrypt);

}  // namespace
