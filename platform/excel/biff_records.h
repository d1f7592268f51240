// The record layer of a BIFF5 or BIFF8 workbook stream: records of a type and a length, and a
// cursor that reads a value across the CONTINUE records that carry its rest. Every read is checked
// against what the stream holds: a record or value cut short is a damaged file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _GsfInput GsfInput;

namespace platform::excel {

class BiffRecords {
 public:
  // Reads from the stream (not owned); at most as many bytes as it holds, however often
  // the reader seeks back, so a file cannot make the reading go on without end.
  explicit BiffRecords(GsfInput* stream);

  // The next record; false at the end of the stream.
  bool next();
  // The next call to next() gives the current record again.
  void pushBack() { pushedBack_ = true; }
  void seek(uint64_t offset);

  uint16_t type() const { return type_; }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  GsfInput* stream_;
  uint64_t readBudget_;
  uint16_t type_ = 0;
  std::vector<uint8_t> data_;
  bool pushedBack_ = false;
};

class RecordCursor {
 public:
  // At `offset` in the current record.
  RecordCursor(BiffRecords& records, size_t offset = 0) : records_(records), at_(offset) {}

  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  void skip(uint64_t bytes);
  bool atRecordEnd() const { return at_ >= records_.data().size(); }
  // Moves into the next record when it is a CONTINUE; otherwise leaves it unread.
  bool continueRecord();

  // A string with a length of `lengthBytes` (1 or 2) and its option flags, as UTF-8; its
  // rich-text runs and phonetic data are skipped.
  std::string string(int lengthBytes);
  // A BIFF5 string: a length of `lengthBytes` and as many bytes of code-page text, which go on
  // in a CONTINUE record without a flag byte.
  std::string byteString(int lengthBytes);

 private:
  void read(uint8_t* out, size_t bytes);
  std::string characters(uint32_t count, bool wide);

  BiffRecords& records_;
  size_t at_;
};

}  // namespace platform::excel
