// Buffered table files: a header held in memory and a cache of the file's
// fixed-size units (records, index pages, blob blocks).
//
// Every table file starts with a 512-byte header (THeaderImage) whose prefix
// is common to the three kinds. Units are numbered from 1; unit n
// occupies HeaderSize() + (n - 1) * IOBlockSize() up to the next unit, and the
// file holds IOBlocksUsed() units, that is the header's next-ending number
// minus one.
//
// The cache finds a buffer by its unit number in constant time, and keeps
// every cached buffer in exactly one of two places: the most-recently-used
// chain (head = most recent) of the buffers that are not queued, or the
// write list. A buffer that is dirty when it is put back leaves the chain
// for the write list; FlushBuffers writes the list in runs of consecutive
// units (in file order for an exclusive file) and returns the written
// buffers to the chain at the place their last use gives them. So finding a
// buffer to recycle walks only the chain, from its tail, past buffers in use
// at most, however many changes wait to be written. A miss reads the unit,
// optionally with read-ahead neighbours, in one transfer.
//
// Invariants:
//  - a cached buffer is on the write list exactly when its write flag is
//    set, and in the chain exactly when it is not; the chain is ordered by
//    last use;
//  - a buffer stays dirty, and queued, until the bytes it holds have been
//    written successfully; nothing dirty is ever recycled or dropped except by
//    FreeBuffers (which discards changes on purpose: change detection and
//    rollback);
//  - inside a transaction nothing reaches the file from the cache: a full
//    cache grows instead of flushing;
//  - a buffer that is in use when the cache is dropped is detached and lives
//    on until its user puts it back.
//
// A buffered file belongs to one open table and is used by one thread at a
// time; every transfer runs inside the shared file's I/O section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cursor_context.h"
#include "engine/core/engine.h"
#include "engine/core/engine_file.h"
#include "engine/core/header_image.h"
#include "engine/core/unit_map.h"

namespace cairn {

class TBufferedFile;

// Estimated memory of one cached buffer object beyond its contents; it makes
// small units count for more in the buffer-count formula.
constexpr int32_t kBufferOverhead = 96;

// Raised by a cache miss that detected a change by someone else: the caches
// were dropped, so every unit the operation in progress has read so far may
// no longer be the file's, and the operation starts again from its
// beginning (the read lock is then held, so this happens once). It is not
// an error and never reaches the callers of the open table, which runs each
// of its reading operations so that it starts again.
struct TCachesDropped {};

// What a buffered file needs of the open table that owns it. The table sets
// the two flags; by default a miss leaves the read lock to the cursor and no
// write is followed by an operating-system flush.
class TBufferedFileOwner {
 public:
  virtual ~TBufferedFileOwner() = default;

  // In a transaction nothing may be written before commit: rollback relies
  // on the files still holding the state from before the transaction.
  bool FInTransaction = false;
  // Something was written to one of the table's files since they were
  // opened. Set by the buffered files on every write.
  bool FWrittenTo = false;

  // Called on a cache miss on behalf of Cursor (null outside cursor work).
  // True when a change by someone else was detected and the caches were
  // dropped: the miss then raises TCachesDropped.
  // The default asks the cursor, which takes the table read lock when its
  // session wants that (TCursorContext::CacheMissReadLock).
  virtual bool CacheMissReadLock(TCursorContext* cursor) {
    return cursor != nullptr && cursor->CacheMissReadLock();
  }

  // The session asks for an operating-system flush after every write.
  virtual bool ForceBufferFlush() const { return false; }
};

// One cached unit. Subclasses (records, pages, blocks) decide how a unit is
// decoded from and encoded into its bytes in the file; everything else is
// here.
class TBuffer {
 public:
  // Allocates owner.BufferSize() zero bytes.
  explicit TBuffer(TBufferedFile& owner);
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  // Makes the buffer empty for a new unit: contents zero, not dirty, not
  // queued. DefinitionPos tells a subclass which definition the
  // unit belongs to (the index number of a page); the base ignores it.
  virtual void Initialize(int32_t definitionPos);

  // Takes the unit from its IOBlockSize() bytes as stored in the file
  // (deciphering and unpacking in subclasses). The base copies
  // min(IOBlockSize, size) bytes.
  virtual void Decode(const uint8_t* unit);
  // Puts the unit's IOBlockSize() bytes as they are to be stored into Unit
  // (packing and enciphering in subclasses); must not change the buffer. The
  // base copies min(IOBlockSize, size) bytes and zero-fills the rest.
  virtual void Encode(uint8_t* unit) const;

  // Refresh from the file's bytes: skipped when the buffer is in use or
  // dirty (its user's view wins); otherwise decodes. True when taken.
  bool Read(const uint8_t* unit);

  // Takes Other's dirty state, number and min(sizes) bytes; a subclass that
  // keeps more of a unit in memory takes that too.
  virtual void Copy(const TBuffer& other);
  // Takes Size() bytes from Buffer and becomes dirty.
  void CopyBuffer(const uint8_t* buffer);
  void CopyToBuffer(uint8_t* buffer) const;
  bool IsEqualTo(const TBuffer& other) const;
  bool IsEqualToBuffer(const uint8_t* buffer) const;

  int32_t Number() const { return FNumber; }
  uint8_t* Data() { return FBuffer.data(); }
  const uint8_t* Data() const { return FBuffer.data(); }
  // Bytes in use (compare and copy length); at most the allocated size.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t size);

  bool IsDirty() const { return FIsDirty; }
  // Marks the contents changed; the buffer is queued when it is put back.
  void SetDirty() { FIsDirty = true; }
  bool WriteFlag() const { return FWriteFlag; }
  uint16_t UseCount() const { return FUseCount; }
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void ClearUseCount() { FUseCount = 0; }

  TBufferedFile& BufferedFile() const { return FBufferedFile; }

 private:
  friend class TBufferedFile;

  TBufferedFile& FBufferedFile;
  bool FIsDirty = false;
  bool FWriteFlag = false;  // on the file's write list
  bool FDetached = false;   // dropped from the cache while in use
  uint16_t FUseCount = 0;
  uint64_t FKeptIn = 0;     // the change that keeps a copy of it

  int32_t FNumber = 0;
  std::vector<uint8_t> FBuffer;
  int32_t FSize = 0;
  uint64_t FLastUse = 0;           // the file's use clock when last handed out
  TBuffer* FNextBuffer = nullptr;  // towards the least recently used
  TBuffer* FPrevBuffer = nullptr;  // towards the most recently used
};

// The three kinds of table file, which fix the cache parameters.
enum class TUnitFileKind : uint8_t { Data, Index, Blob };

class TBufferedFile : public TEngineFile {
 public:
  // The cache limits come from the engine's settings.
  TBufferedFile(TBufferedFileOwner& owner, TUnitFileKind kind, TDataEngine& engine = Engine());
  ~TBufferedFile() override;

  TBufferedFileOwner& Owner() const { return FOwner; }
  TUnitFileKind Kind() const { return FKind; }

  // Unit geometry, from the header.
  virtual int32_t IOBlockSize() const = 0;  // bytes per unit in the file
  virtual int32_t BufferSize() const = 0;   // bytes per unit in memory
  virtual int64_t HeaderSize() const = 0;   // bytes before unit 1
  int32_t IOBlocksUsed() const;
  // File position of unit Number.
  int64_t UnitPosition(int32_t number) const;
  // HeaderSize + IOBlocksUsed * IOBlockSize.
  int64_t FileSize() const;

  // ---- Cache ----

  // The buffer of unit Number (1 ... IOBlocksUsed) with its use count
  // increased. When going to the file detected a change by someone else the
  // caches were dropped and TCachesDropped is raised instead. Any other
  // number raises the file's corruption error. ReadAhead with a direction reads up
  // to GetReadAheadCount units in that direction with the same transfer.
  TBuffer* GetBuffer(TCursorContext* cursor, int32_t definitionPos, int32_t number,
                     bool readAhead = false, TReadDirection direction = rdNone);
  // Reads count units from first on (all within IOBlocksUsed) in one
  // transfer without caching them, and gives their bytes as stored, valid
  // until the next transfer of this file. A unit the cache holds may be
  // newer there (PeekCached). The miss takes the read lock as GetBuffer does
  // (TCachesDropped).
  const uint8_t* ReadThrough(TCursorContext* cursor, int32_t first, int32_t count);
  // The cached buffer of a unit, or nullptr; nothing is counted or moved.
  TBuffer* PeekCached(int32_t number) const { return FindCached(number); }
  // Appends unit IOBlocksUsed + 1 without any file access: a zero-filled,
  // clean buffer with its use count increased; the header counts one more
  // unit. The caller fills it and marks it dirty. Raises 9479 when the file
  // has reached the engine's limits.
  TBuffer* AppendBuffer(int32_t definitionPos);
  // Gives a buffer back; never writes. A dirty buffer is queued for writing.
  // A detached buffer is destroyed here.
  void PutBuffer(TBuffer* buffer);
  // Writes the queued buffers in runs of consecutive units, one transfer per
  // run: an exclusive file in file order (buffers still in use stay
  // queued), a shared one in release order. True when anything was written.
  // On a failed write (9218) the buffers not written stay dirty and queued,
  // and the error is raised, so a caller that writes the header after its
  // units never gets to it.
  bool FlushBuffers();
  // Drops every cached buffer without writing; buffers in use are detached.
  void FreeBuffers();
  // Shrinks the cache towards GetMaxBuffers where buffers can be dropped.
  void AdjustBuffers();
  // Resets the statistics and sizes the cache from the engine's settings.
  // Call after the header has been read.
  void InitializeBuffers();

  // max(1, min(max buffer size / (BufferSize + overhead), max buffer count))
  // with the engine's limits for this kind of file; the count alone when
  // BufferSize is 0.
  int32_t GetMaxBuffers() const;
  // Upper limit of a read-ahead: data and blob max(1, capacity / 4) (records
  // in order, the blocks of a chain), index 1.
  int32_t GetReadAheadBuffers() const;
  // Buffers at the head of the chain compared before the lookup by number.
  int32_t MRUBuffers() const;
  // How many entries the cache grows by when nothing can be recycled.
  int32_t BufferExpand() const;

  // Statistics.
  int32_t CacheHits() const { return FCacheHits; }
  int32_t CacheMisses() const { return FCacheMisses; }
  int32_t Reads() const { return FReads; }
  int64_t TotalReads() const { return FTotalReads; }
  int32_t Writes() const { return FWrites; }
  int32_t ReadAheadBuffers() const { return FReadAheadBuffers; }
  int32_t Capacity() const { return FCapacity; }
  int32_t CachedBuffers() const { return static_cast<int32_t>(FBuffers.Size()); }
  int32_t QueuedBuffers() const { return static_cast<int32_t>(FWriteBuffers.size()); }

  // Never evict: the whole file stays in memory (exclusive files only).
  bool FBufferAll = false;

  // ---- Changes that are undone when they fail ----

  // Opens a change: from now on the first time a unit is handed out its
  // contents and dirty state are kept, with the header's, and nothing is
  // written to make room in the cache. RollbackChange puts every kept unit
  // and the header back and drops the units appended meanwhile, so that the
  // cache holds exactly what it held when the change began; EndChange keeps
  // what was done. The only writes inside a change are its own flush, the
  // last step before EndChange: when that flush fails part-way, the file
  // holds some of the change, and RollbackChange then also queues every
  // kept unit and marks the header dirty (with a stamp beyond any the flush
  // wrote), so that the next flush puts back over the file what the change
  // began from. It returns whether the change had written to the file.
  void BeginChange();
  void EndChange();
  bool RollbackChange();
  // Cuts the file back to FileSize() when it is longer: what a failed
  // change appended beyond the units the header counts. Call once the
  // header is written.
  void CutToUnits();

  // ---- Header ----

  THeaderImage& Header() { return FHeader; }
  const THeaderImage& Header() const { return FHeader; }
  bool HeaderDirty() const { return FHeaderDirty; }
  void SetHeaderDirty() { FHeaderDirty = true; }
  int32_t LastUpdateStamp() const { return FHeader.UpdateStamp(); }

  // Reads the 512 bytes at 0 into the header; the header becomes clean.
  virtual void ReadHeader();
  // Nothing unless forced or dirty. Otherwise writes the header with its
  // UpdateStamp + 1 and becomes clean; true when written. A failed write
  // leaves the header in memory as it was, still dirty.
  virtual bool WriteHeader(bool forceHeader);
  // UpdateStamp + 1 in memory only (inside transactions): header dirty and
  // the table counts as written to.
  virtual void UpdateHeaderStamp();
  // Drops the cache and cuts the file back to HeaderSize; the header's
  // prefix starts again (THeaderImage::ResetUnits) and becomes dirty.
  // Subclasses reset their own counters.
  virtual void ClearHeader();
  // Re-reads the header; true when its UpdateStamp changed.
  bool CheckForChanges();

  // ---- File ----

  void OpenFile() override;   // opens only when not yet open
  void CloseFile() override;  // drops the buffers without writing, then closes

  // Raises the file's corruption error: 8962 data, 8965 index, 8963 blob.
  [[noreturn]] void BuffersCorrupt() const;

 protected:
  // A new, empty buffer of the file's unit class.
  virtual std::unique_ptr<TBuffer> CreateBuffer() = 0;
  // Before a unit is appended: raises 9479 when the file is full. The base
  // raises it when the file size exceeds the engine's maximum file size.
  virtual void CheckTableFull();
  // Units to read for one miss; 1 unless a subclass knows better.
  virtual int32_t GetReadAheadCount(TCursorContext* cursor, TReadDirection direction);
  // Encrypted index and blob headers: turn the stored image into the plain
  // one and back. The base stores the header as is.
  virtual void DecipherHeader(THeaderImage& /*header*/) {}
  virtual void EncipherHeader(THeaderImage& /*header*/) const {}

 private:
  TBuffer* FindCached(int32_t number) const { return FBuffers.Find(number); }
  std::unique_ptr<TBuffer> RemoveCached(TBuffer* buffer);
  void LinkAtHead(TBuffer* buffer);
  void LinkBefore(TBuffer* buffer, TBuffer* next);
  void Unlink(TBuffer* buffer);
  void MarkUsed(TBuffer* buffer);
  void ReturnToChain(std::vector<TBuffer*>::iterator first, std::vector<TBuffer*>::iterator last);
  TBuffer* LeastRecentlyUsedClean() const;
  TBuffer* FindRecyclable();
  TBuffer* ObtainBuffer(int32_t number, int32_t definitionPos);
  TBuffer* ReadFromFile(TCursorContext* cursor, int32_t definitionPos, int32_t number,
                        bool readAhead, TReadDirection direction);
  // Reads size bytes at position into the read area; a short read is
  // accepted only where the units may exist in this cache alone.
  void ReadIntoReadBuffer(int64_t position, int32_t size);
  // Keeps a copy of a unit handed out in an open change (once per change).
  void Keep(TBuffer* buffer);
  // Takes a buffer off the write list into the chain.
  void Dequeue(TBuffer* buffer);
  // Whether a full cache may be flushed to make room.
  bool MayFlushForRoom() const;
  void WriteRun(size_t first, size_t end);

  TBufferedFileOwner& FOwner;
  TUnitFileKind FKind;

  THeaderImage FHeader;
  bool FHeaderDirty = false;

  std::vector<uint8_t> FReadBuffer;
  int32_t FReadSize = 0;      // bytes of the read in progress; 0 when none
  int64_t FReadFilePos = 0;   // file position of the read in progress
  std::vector<uint8_t> FWriteBuffer;

  TUnitMap<TBuffer> FBuffers;                       // by unit number
  TBuffer* FFirstBuffer = nullptr;                  // most recently used of the chain
  TBuffer* FLastBuffer = nullptr;                   // least recently used of the chain
  std::vector<TBuffer*> FWriteBuffers;              // queued for writing, in release order
  std::vector<std::unique_ptr<TBuffer>> FDetached;  // dropped while in use
  uint64_t FUseClock = 0;                           // counts the buffers handed out
  int32_t FCapacity = 1;

  // The open change: the units kept (in the order kept, with whether each
  // was queued) and the header as it began; spare copies for the next one.
  struct TKept {
    std::unique_ptr<TBuffer> Copy;
    bool Queued;
  };
  bool FChangeOpen = false;
  bool FWrittenInChange = false;
  uint64_t FChangeId = 0;
  std::vector<TKept> FKept;
  std::vector<std::unique_ptr<TBuffer>> FSpareCopies;
  THeaderImage FKeptHeader;
  bool FKeptHeaderDirty = false;

  int32_t FCacheHits = 0;
  int32_t FCacheMisses = 0;
  int32_t FReads = 0;
  int32_t FWrites = 0;
  int64_t FTotalReads = 0;
  int32_t FReadAheadBuffers = 1;
};

}  // namespace cairn
