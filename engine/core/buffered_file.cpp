#include "engine/core/buffered_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/core/engine.h"
#include "engine/foundation/errors.h"

namespace cairn {

namespace {

struct TKindParams {
  uint16_t CorruptCode;
  int32_t TDataEngine::*MaxBufferSize;
  int32_t TDataEngine::*MaxBufferCount;
  int32_t MRUBuffers;
  int32_t BufferExpand;
};

const TKindParams& ParamsOf(TUnitFileKind kind) {
  static const TKindParams kData{CAIRN_FILECORRUPT, &TDataEngine::FMaxDataBufferSize,
                                 &TDataEngine::FMaxDataBufferCount, 4, 64};
  static const TKindParams kIndex{CAIRN_INDEXCORRUPT, &TDataEngine::FMaxIndexBufferSize,
                                  &TDataEngine::FMaxIndexBufferCount, 2, 4};
  static const TKindParams kBlob{CAIRN_MEMOCORRUPT, &TDataEngine::FMaxBlobBufferSize,
                                 &TDataEngine::FMaxBlobBufferCount, 4, 32};
  switch (kind) {
    case TUnitFileKind::Data:
      return kData;
    case TUnitFileKind::Index:
      return kIndex;
    case TUnitFileKind::Blob:
      break;
  }
  return kBlob;
}

// The stamp after Stamp: the stored word simply wraps, since other users
// only ever compare stamps for equality.
int32_t NextStamp(int32_t stamp) {
  return static_cast<int32_t>(static_cast<uint32_t>(stamp) + 1u);
}

}  // namespace

// ---- TBuffer ----

TBuffer::TBuffer(TBufferedFile& owner)
    : FBufferedFile(owner),
      FBuffer(static_cast<size_t>(std::max(owner.BufferSize(), 0))),
      FSize(std::max(owner.BufferSize(), 0)) {}

void TBuffer::Initialize(int32_t /*definitionPos*/) {
  std::fill(FBuffer.begin(), FBuffer.end(), uint8_t{0});
  FIsDirty = false;
  FWriteFlag = false;
}

void TBuffer::Decode(const uint8_t* unit) {
  const auto n = static_cast<size_t>(std::min(FBufferedFile.IOBlockSize(), FSize));
  std::memcpy(FBuffer.data(), unit, n);
}

void TBuffer::Encode(uint8_t* unit) const {
  const auto block = static_cast<size_t>(FBufferedFile.IOBlockSize());
  const auto n = std::min(block, static_cast<size_t>(FSize));
  std::memcpy(unit, FBuffer.data(), n);
  std::memset(unit + n, 0, block - n);
}

bool TBuffer::Read(const uint8_t* unit) {
  if (FUseCount > 0 || FIsDirty) return false;
  Decode(unit);
  return true;
}

void TBuffer::Copy(const TBuffer& other) {
  FIsDirty = other.FIsDirty;
  FNumber = other.FNumber;
  std::memcpy(FBuffer.data(), other.FBuffer.data(),
              static_cast<size_t>(std::min(FSize, other.FSize)));
}

void TBuffer::CopyBuffer(const uint8_t* buffer) {
  std::memcpy(FBuffer.data(), buffer, static_cast<size_t>(FSize));
  FIsDirty = true;
}

void TBuffer::CopyToBuffer(uint8_t* buffer) const {
  std::memcpy(buffer, FBuffer.data(), static_cast<size_t>(FSize));
}

bool TBuffer::IsEqualTo(const TBuffer& other) const {
  return FSize == other.FSize &&
         std::memcmp(FBuffer.data(), other.FBuffer.data(), static_cast<size_t>(FSize)) == 0;
}

bool TBuffer::IsEqualToBuffer(const uint8_t* buffer) const {
  return std::memcmp(FBuffer.data(), buffer, static_cast<size_t>(FSize)) == 0;
}

void TBuffer::SetSize(int32_t size) {
  FSize = std::clamp(size, 0, static_cast<int32_t>(FBuffer.size()));
}

// ---- TBufferedFile: geometry and parameters ----

TBufferedFile::TBufferedFile(TBufferedFileOwner& owner, TUnitFileKind kind, TDataEngine& engine)
    : TEngineFile(engine), FOwner(owner), FKind(kind) {}

TBufferedFile::~TBufferedFile() {
  // Detached and cached buffers go with the file; unlink first so that no
  // destructor sees a half-torn chain.
  FFirstBuffer = FLastBuffer = nullptr;
  FWriteBuffers.clear();
  FBuffers.Clear();
  FDetached.clear();
}

int32_t TBufferedFile::IOBlocksUsed() const {
  // The stored number may be anything; computed wide, so that it cannot wrap.
  const int64_t used = int64_t{FHeader.NextEnding()} - 1;
  return static_cast<int32_t>(std::max<int64_t>(used, 0));
}

int64_t TBufferedFile::UnitPosition(int32_t number) const {
  return HeaderSize() + static_cast<int64_t>(number - 1) * IOBlockSize();
}

int64_t TBufferedFile::FileSize() const {
  return HeaderSize() + static_cast<int64_t>(IOBlocksUsed()) * IOBlockSize();
}

int32_t TBufferedFile::GetMaxBuffers() const {
  const TKindParams& p = ParamsOf(FKind);
  const TDataEngine& engine = DataEngine();
  const int32_t maxCount = engine.*p.MaxBufferCount;
  const int32_t size = BufferSize();
  if (size <= 0) return std::max(1, maxCount);
  const int32_t bySize = engine.*p.MaxBufferSize / (size + kBufferOverhead);
  return std::max(1, std::min(bySize, maxCount));
}

int32_t TBufferedFile::GetReadAheadBuffers() const {
  return FKind == TUnitFileKind::Index ? 1 : std::max(1, FCapacity / 4);
}

int32_t TBufferedFile::MRUBuffers() const { return ParamsOf(FKind).MRUBuffers; }

int32_t TBufferedFile::BufferExpand() const { return ParamsOf(FKind).BufferExpand; }

void TBufferedFile::BuffersCorrupt() const {
  RaiseTableError(ParamsOf(FKind).CorruptCode, ProperFileName());
}

void TBufferedFile::CheckTableFull() {
  if (FileSize() > DataEngine().LockLayout().FMaximumFileSize)
    RaiseTableError(CAIRN_TABLEFULL, ProperFileName());
}

int32_t TBufferedFile::GetReadAheadCount(TCursorContext* /*cursor*/, TReadDirection /*direction*/) {
  return 1;
}

void TBufferedFile::InitializeBuffers() {
  FCacheHits = FCacheMisses = FReads = FWrites = 0;
  FTotalReads = 0;
  FCapacity = std::max(GetMaxBuffers(), CachedBuffers());
  FReadAheadBuffers = GetReadAheadBuffers();
}

// ---- Lookup, chain and write list ----

// Takes Buffer out of the lookup; a recycled buffer goes back in under its
// new number.
std::unique_ptr<TBuffer> TBufferedFile::RemoveCached(TBuffer* buffer) {
  if (FBuffers.Find(buffer->FNumber) != buffer) BuffersCorrupt();
  return FBuffers.Remove(buffer->FNumber);
}

void TBufferedFile::LinkAtHead(TBuffer* buffer) {
  LinkBefore(buffer, FFirstBuffer);
}

// Links Buffer into the chain just before Next; at the tail when Next is
// null.
void TBufferedFile::LinkBefore(TBuffer* buffer, TBuffer* next) {
  TBuffer* prev = next ? next->FPrevBuffer : FLastBuffer;
  buffer->FPrevBuffer = prev;
  buffer->FNextBuffer = next;
  if (prev)
    prev->FNextBuffer = buffer;
  else
    FFirstBuffer = buffer;
  if (next)
    next->FPrevBuffer = buffer;
  else
    FLastBuffer = buffer;
}

void TBufferedFile::Unlink(TBuffer* buffer) {
  if (buffer->FPrevBuffer)
    buffer->FPrevBuffer->FNextBuffer = buffer->FNextBuffer;
  else
    FFirstBuffer = buffer->FNextBuffer;
  if (buffer->FNextBuffer)
    buffer->FNextBuffer->FPrevBuffer = buffer->FPrevBuffer;
  else
    FLastBuffer = buffer->FPrevBuffer;
  buffer->FPrevBuffer = buffer->FNextBuffer = nullptr;
}

// Buffer is being handed out: it becomes the most recently used. A queued
// buffer stays on the write list; its new use decides where it rejoins the
// chain once written.
void TBufferedFile::MarkUsed(TBuffer* buffer) {
  buffer->FLastUse = ++FUseClock;
  if (buffer->FWriteFlag || FFirstBuffer == buffer) return;
  Unlink(buffer);
  LinkAtHead(buffer);
}

// Puts written buffers back into the chain, each where its last use places
// it. The chain is ordered by last use; merging the buffers in the same
// order walks it at most once, and only as far as the oldest of them.
void TBufferedFile::ReturnToChain(std::vector<TBuffer*>::iterator first,
                                  std::vector<TBuffer*>::iterator last) {
  std::sort(first, last,
            [](const TBuffer* a, const TBuffer* b) { return a->FLastUse > b->FLastUse; });
  TBuffer* next = FFirstBuffer;
  for (auto it = first; it != last; ++it) {
    while (next && next->FLastUse > (*it)->FLastUse) next = next->FNextBuffer;
    LinkBefore(*it, next);
  }
}

TBuffer* TBufferedFile::LeastRecentlyUsedClean() const {
  // Queued buffers are not in the chain; what is passed here is in use.
  for (TBuffer* b = FLastBuffer; b; b = b->FPrevBuffer)
    if (!b->FIsDirty && b->FUseCount == 0) return b;
  return nullptr;
}

// The buffer to reuse when the cache is full, or nullptr when it must grow.
// Nothing dirty is ever taken. Inside a transaction or an open change
// nothing is flushed to make room: the files must keep the state from
// before them.
bool TBufferedFile::MayFlushForRoom() const { return !FOwner.FInTransaction && !FChangeOpen; }

TBuffer* TBufferedFile::FindRecyclable() {
  if (FExclusive) {
    if (FBufferAll) return nullptr;
    TBuffer* victim = LeastRecentlyUsedClean();
    if (!victim && MayFlushForRoom() && FlushBuffers()) victim = LeastRecentlyUsedClean();
    return victim;
  }
  // Shared: keep the queued writes and one read-ahead's worth out of reach.
  if (QueuedBuffers() + FReadAheadBuffers < CachedBuffers()) return LeastRecentlyUsedClean();
  return nullptr;
}

// A buffer for unit Number, which is not cached yet: in the lookup and at the
// head of the chain.
TBuffer* TBufferedFile::ObtainBuffer(int32_t number, int32_t definitionPos) {
  std::unique_ptr<TBuffer> buffer;
  if (CachedBuffers() >= FCapacity) {
    if (TBuffer* victim = FindRecyclable()) {
      buffer = RemoveCached(victim);
      Unlink(victim);
    } else {
      FCapacity += BufferExpand();
    }
  }
  if (!buffer) buffer = CreateBuffer();
  TBuffer* result = buffer.get();
  result->Initialize(definitionPos);
  result->FNumber = number;
  result->FLastUse = ++FUseClock;
  result->FKeptIn = 0;
  if (!FBuffers.Insert(number, std::move(buffer))) BuffersCorrupt();
  LinkAtHead(result);
  return result;
}

// ---- Getting and putting ----

TBuffer* TBufferedFile::GetBuffer(TCursorContext* cursor, int32_t definitionPos, int32_t number,
                                  bool readAhead, TReadDirection direction) {
  if (number < 1 || number > IOBlocksUsed() || IOBlockSize() <= 0) BuffersCorrupt();

  TBuffer* found = nullptr;
  int32_t searched = 0;
  for (TBuffer* b = FFirstBuffer; b && searched < MRUBuffers(); b = b->FNextBuffer, ++searched) {
    if (b->FNumber == number) {
      found = b;
      break;
    }
  }
  if (!found) found = FindCached(number);
  if (found) {
    MarkUsed(found);
    ++FCacheHits;
  } else {
    found = ReadFromFile(cursor, definitionPos, number, readAhead, direction);
  }
  if (found->FNumber != number) BuffersCorrupt();
  Keep(found);
  found->IncUseCount();
  return found;
}

TBuffer* TBufferedFile::AppendBuffer(int32_t definitionPos) {
  CheckTableFull();
  // The next-ending number after the new unit must still fit its word.
  if (IOBlocksUsed() >= std::numeric_limits<int32_t>::max() - 1)
    RaiseTableError(CAIRN_TABLEFULL, ProperFileName());
  const int32_t number = IOBlocksUsed() + 1;
  TBuffer* result = ObtainBuffer(number, definitionPos);
  result->IncUseCount();
  ++FCacheHits;
  FHeader.SetNextEnding(number + 1);
  FHeaderDirty = true;
  return result;
}

void TBufferedFile::PutBuffer(TBuffer* buffer) {
  if (!buffer) return;
  if (buffer->FDetached) {
    buffer->DecUseCount();
    if (buffer->FUseCount == 0) {
      auto it = std::find_if(FDetached.begin(), FDetached.end(),
                             [buffer](const std::unique_ptr<TBuffer>& b) { return b.get() == buffer; });
      if (it != FDetached.end()) FDetached.erase(it);
    }
    return;
  }
  buffer->DecUseCount();
  if (buffer->FIsDirty && !buffer->FWriteFlag) {
    Unlink(buffer);
    buffer->FWriteFlag = true;
    FWriteBuffers.push_back(buffer);
  }
}

// A miss: reads the window around Number in one transfer and hands out the
// buffer of Number; TCachesDropped when the read lock detected a change.
TBuffer* TBufferedFile::ReadFromFile(TCursorContext* cursor, int32_t definitionPos, int32_t number,
                                     bool readAhead, TReadDirection direction) {
  if (FOwner.CacheMissReadLock(cursor)) throw TCachesDropped{};

  const int32_t block = IOBlockSize();
  int32_t count = 1;
  if (readAhead && direction != rdNone) {
    const int32_t room = direction == rdBackward ? number : IOBlocksUsed() - number + 1;
    // One transfer, so its size must fit the read call.
    count = std::clamp(GetReadAheadCount(cursor, direction), 1,
                       std::min(room, std::numeric_limits<int32_t>::max() / block));
  }
  const int32_t first = direction == rdBackward ? number - count + 1 : number;

  ++FCacheMisses;
  FReadSize = count * block;
  FReadFilePos = UnitPosition(first);
  struct TReadGuard {
    TBufferedFile& F;
    ~TReadGuard() {
      F.FReadSize = 0;
      F.FReadFilePos = 0;
    }
  } guard{*this};

  ReadIntoReadBuffer(FReadFilePos, FReadSize);

  // Distribute the window, ending with Number so that it is the most recent.
  const int32_t last = first + count - 1;
  const int32_t step = direction == rdBackward ? 1 : -1;
  int32_t unit = direction == rdBackward ? first : last;
  TBuffer* result = nullptr;
  for (int32_t i = 0; i < count; ++i, unit += step) {
    const uint8_t* bytes = FReadBuffer.data() + static_cast<size_t>(unit - first) * block;
    if (TBuffer* cached = FindCached(unit)) {
      cached->Read(bytes);
      result = cached;
      continue;
    }
    result = ObtainBuffer(unit, definitionPos);
    result->Read(bytes);
  }
  return result;
}

void TBufferedFile::ReadIntoReadBuffer(int64_t position, int32_t size) {
  if (FReadBuffer.size() < static_cast<size_t>(size)) FReadBuffer.resize(static_cast<size_t>(size));
  const int32_t got = ReadAt(position, FReadBuffer.data(), size, true);
  if (got < size) {
    // Units past the end can exist only in this cache, and only when nobody
    // else writes the file: exclusive or inside our transaction.
    const bool acceptable = (FExclusive || FOwner.FInTransaction) && FOwner.FWrittenTo;
    if (!acceptable) RaiseTableError(CAIRN_READERR, ProperFileName());
    std::fill(FReadBuffer.begin() + got, FReadBuffer.begin() + size, uint8_t{0});
  }
  ++FReads;
  FTotalReads += got;
}

const uint8_t* TBufferedFile::ReadThrough(TCursorContext* cursor, int32_t first, int32_t count) {
  const int32_t block = IOBlockSize();
  if (first < 1 || count < 1 || count > IOBlocksUsed() - first + 1 || block <= 0 ||
      count > std::numeric_limits<int32_t>::max() / block)
    BuffersCorrupt();
  if (FOwner.CacheMissReadLock(cursor)) throw TCachesDropped{};
  ++FCacheMisses;
  ReadIntoReadBuffer(UnitPosition(first), count * block);
  return FReadBuffer.data();
}

// ---- Writing ----

bool TBufferedFile::FlushBuffers() {
  // The first Writable entries of the write list are written; buffers still
  // in use stay queued behind them (exclusive files only).
  const auto begin = FWriteBuffers.begin();
  auto writableEnd = FWriteBuffers.end();
  if (FExclusive) {
    // File order: only here is the list sorted, and only its writable part.
    writableEnd = std::stable_partition(begin, FWriteBuffers.end(),
                                        [](const TBuffer* b) { return b->FUseCount == 0; });
    std::sort(begin, writableEnd,
              [](const TBuffer* a, const TBuffer* b) { return a->FNumber < b->FNumber; });
  } else {
    for (TBuffer* b : FWriteBuffers)
      if (b->FUseCount > 0) BuffersCorrupt();
  }
  const auto writable = static_cast<size_t>(writableEnd - begin);

  // What was written is off the list and back in the chain, also when a
  // write fails; the rest stays dirty and queued.
  size_t done = 0;
  auto dequeueWritten = [&] {
    const auto end = FWriteBuffers.begin() + static_cast<std::ptrdiff_t>(done);
    ReturnToChain(FWriteBuffers.begin(), end);
    FWriteBuffers.erase(FWriteBuffers.begin(), end);
  };
  try {
    while (done < writable) {
      size_t end = done + 1;
      while (end < writable && FWriteBuffers[end]->FNumber == FWriteBuffers[end - 1]->FNumber + 1)
        ++end;
      WriteRun(done, end);
      done = end;
    }
  } catch (...) {
    dequeueWritten();
    throw;
  }
  dequeueWritten();
  return done > 0;
}

// Writes entries First ... End - 1 of the write list, consecutive units, in
// one transfer. The buffers become clean only once the write has succeeded.
void TBufferedFile::WriteRun(size_t first, size_t end) {
  const int32_t block = IOBlockSize();
  const auto units = static_cast<int32_t>(end - first);
  const size_t size = static_cast<size_t>(units) * static_cast<size_t>(block);
  if (FWriteBuffer.size() < size) FWriteBuffer.resize(size);
  for (size_t i = first; i < end; ++i)
    FWriteBuffers[i]->Encode(FWriteBuffer.data() + (i - first) * static_cast<size_t>(block));

  const int64_t position = UnitPosition(FWriteBuffers[first]->FNumber);
  FWrittenInChange = FChangeOpen;
  WriteAt(position, FWriteBuffer.data(), units * block);
  FOwner.FWrittenTo = true;
  ++FWrites;

  for (size_t i = first; i < end; ++i) {
    FWriteBuffers[i]->FWriteFlag = false;
    FWriteBuffers[i]->FIsDirty = false;
  }
  // A read in progress (a flush to make room while it distributes its
  // units) holds these units as they were before this write: bring its area
  // up to date, so that no unit is refreshed from stale bytes.
  for (int64_t pos = position; pos < position + units * block; pos += block) {
    if (FReadSize > 0 && pos >= FReadFilePos && pos < FReadFilePos + FReadSize)
      std::memcpy(FReadBuffer.data() + (pos - FReadFilePos),
                  FWriteBuffer.data() + (pos - position), static_cast<size_t>(block));
  }
}

// ---- Changes that are undone when they fail ----

void TBufferedFile::BeginChange() {
  FChangeOpen = true;
  FWrittenInChange = false;
  ++FChangeId;
  FKeptHeader = FHeader;
  FKeptHeaderDirty = FHeaderDirty;
}

void TBufferedFile::Keep(TBuffer* buffer) {
  // Units appended during the change need no copy: they go at a rollback.
  if (!FChangeOpen || buffer->FKeptIn == FChangeId || buffer->FNumber >= FKeptHeader.NextEnding())
    return;
  buffer->FKeptIn = FChangeId;
  std::unique_ptr<TBuffer> copy;
  if (FSpareCopies.empty()) {
    copy = CreateBuffer();
  } else {
    copy = std::move(FSpareCopies.back());
    FSpareCopies.pop_back();
  }
  copy->Copy(*buffer);
  FKept.push_back({std::move(copy), buffer->FWriteFlag});
}

void TBufferedFile::EndChange() {
  for (TKept& kept : FKept) FSpareCopies.push_back(std::move(kept.Copy));
  FKept.clear();
  FChangeOpen = false;
  FWrittenInChange = false;
}

void TBufferedFile::Dequeue(TBuffer* buffer) {
  const auto it = std::find(FWriteBuffers.begin(), FWriteBuffers.end(), buffer);
  if (it != FWriteBuffers.end()) FWriteBuffers.erase(it);
  buffer->FWriteFlag = false;
  LinkAtHead(buffer);
}

bool TBufferedFile::RollbackChange() {
  if (!FChangeOpen) return false;
  const bool written = FWrittenInChange;
  // Latest copies first, so that the first copy of a unit, its state when
  // the change began, is the one that stays.
  for (auto it = FKept.rbegin(); it != FKept.rend(); ++it) {
    TBuffer* buffer = FindCached(it->Copy->FNumber);
    if (buffer == nullptr) continue;  // clean, and recycled since
    buffer->Copy(*it->Copy);
    if (buffer->FWriteFlag && !it->Queued) Dequeue(buffer);
    // The failed flush may have written the unit: its old image goes back.
    // The flush ran after the change put back every buffer, so none of
    // them is in use.
    if (written && !buffer->FWriteFlag) {
      buffer->SetDirty();
      Unlink(buffer);
      buffer->FWriteFlag = true;
      FWriteBuffers.push_back(buffer);
    }
  }
  std::vector<TBuffer*> appended;
  FBuffers.ForEach([&](int32_t number, std::unique_ptr<TBuffer>& buffer) {
    if (number >= FKeptHeader.NextEnding()) appended.push_back(buffer.get());
  });
  for (TBuffer* buffer : appended) {
    if (buffer->FWriteFlag) {
      FWriteBuffers.erase(std::find(FWriteBuffers.begin(), FWriteBuffers.end(), buffer));
    } else {
      Unlink(buffer);
    }
    RemoveCached(buffer);
  }
  // Another user that read the header the flush wrote must see the one
  // that puts the old state back as newer.
  const int32_t stamp = FHeader.UpdateStamp();
  FHeader = FKeptHeader;
  FHeaderDirty = FKeptHeaderDirty || written;
  if (written) FHeader.SetUpdateStamp(stamp);
  EndChange();
  return written;
}

void TBufferedFile::CutToUnits() {
  TSectionGuard io(BaseFile()->FFileSection);
  if (GetSize() > FileSize()) WriteAt(FileSize(), nullptr, 0);
}

// ---- Dropping and shrinking ----

void TBufferedFile::FreeBuffers() {
  FBuffers.ForEach([&](int32_t /*number*/, std::unique_ptr<TBuffer>& b) {
    b->FWriteFlag = false;
    b->FPrevBuffer = b->FNextBuffer = nullptr;
    if (b->FUseCount > 0) {
      // Its user still holds it: it lives on outside the cache until put.
      b->FDetached = true;
      FDetached.push_back(std::move(b));
    }
  });
  FBuffers.Clear();
  FWriteBuffers.clear();
  FFirstBuffer = FLastBuffer = nullptr;
}

void TBufferedFile::AdjustBuffers() {
  const int32_t maxBuffers = GetMaxBuffers();
  while (CachedBuffers() > maxBuffers) {
    TBuffer* victim = LeastRecentlyUsedClean();
    if (!victim && FExclusive && MayFlushForRoom() && FlushBuffers())
      victim = LeastRecentlyUsedClean();
    if (!victim) break;
    Unlink(victim);
    RemoveCached(victim);
  }
  FCapacity = std::max(CachedBuffers(), maxBuffers);
}

// ---- Header ----

void TBufferedFile::ReadHeader() {
  ReadAt(0, FHeader.Data(), static_cast<int32_t>(THeaderImage::Size()));
  DecipherHeader(FHeader);
  FHeaderDirty = false;
}

bool TBufferedFile::WriteHeader(bool forceHeader) {
  if (!forceHeader && !FHeaderDirty) return false;
  THeaderImage stored = FHeader;
  stored.SetUpdateStamp(NextStamp(FHeader.UpdateStamp()));
  const int32_t newStamp = stored.UpdateStamp();
  EncipherHeader(stored);
  FWrittenInChange = FChangeOpen;
  WriteAt(0, stored.Data(), static_cast<int32_t>(THeaderImage::Size()));
  FHeader.SetUpdateStamp(newStamp);
  FOwner.FWrittenTo = true;
  FHeaderDirty = false;
  return true;
}

void TBufferedFile::UpdateHeaderStamp() {
  FHeader.SetUpdateStamp(NextStamp(FHeader.UpdateStamp()));
  FHeaderDirty = true;
  FOwner.FWrittenTo = true;
}

void TBufferedFile::ClearHeader() {
  FreeBuffers();
  WriteAt(HeaderSize(), nullptr, 0);
  if (FOwner.ForceBufferFlush()) Flush();
  FOwner.FWrittenTo = true;
  FHeader.ResetUnits();
  FHeaderDirty = true;
}

bool TBufferedFile::CheckForChanges() {
  const int32_t before = FHeader.UpdateStamp();
  ReadHeader();
  return FHeader.UpdateStamp() != before;
}

// ---- File ----

void TBufferedFile::OpenFile() {
  if (!IsOpen()) TEngineFile::OpenFile();
}

void TBufferedFile::CloseFile() {
  FreeBuffers();
  TEngineFile::CloseFile();
}

}  // namespace cairn
