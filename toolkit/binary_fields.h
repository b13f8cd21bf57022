// Binary and blob fields.
//
// ftBytes keeps exactly Size bytes; ftVarBytes keeps up to Size - 2 bytes
// after a 2-byte length (least significant byte first), Size counting the
// length too. Their values are TValue::Bytes; text written is taken as bytes.
//
// Blob fields (ftBlob, ftTypedBinary, ftMemo, ftFmtMemo, ftGraphic) have no
// native value in the record buffer: every access goes through a stream
// from the dataset's CreateBlobStream, which the field makes and frees at
// once. A blob field is Modified once a stream changed its value, and reads
// so while the record that was active then is still the active one. When the
// dataset frees its field buffers (after a post, cancel or delete) a
// modified blob field asks the dataset to release its value (ReleaseBlob)
// and is no longer modified.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/db_types.h"
#include "toolkit/field.h"

namespace cairn {

class TStream;

class TBytesField : public TField {
 public:
  explicit TBytesField(TComponent* owner) : TBytesField(owner, ftBytes) {}

  int DataSize() const override { return Size(); }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;

 protected:
  TBytesField(TComponent* owner, TFieldType type);
};

class TVarBytesField : public TBytesField {
 public:
  explicit TVarBytesField(TComponent* owner) : TBytesField(owner, ftVarBytes) {}

  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
};

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner, TFieldType type = ftBlob) : TField(owner, type) {}

  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  TValue AsValue() const override;
  void SetAsValue(const TValue& value) override;
  std::string AsString() const override;
  void SetAsString(std::string_view text) override;
  // Empties the value (a write stream that writes nothing).
  void Clear() override;

  int64_t BlobSize() const;
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& target) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

  bool Modified() const;
  void SetModified(bool modified);

 private:
  friend class TDataSet;

  std::unique_ptr<TStream> Stream(TBlobStreamMode mode) const;

  bool FModified = false;
  const uint8_t* FModifiedRecord = nullptr;
};

// Text: ftMemo, or ftFmtMemo. Its value is a string.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner, TFieldType type = ftMemo) : TBlobField(owner, type) {}

  TValue AsValue() const override;
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

}  // namespace cairn
