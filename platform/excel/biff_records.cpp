/*
 * Splits a BIFF stream into records and reads fields that run on into CONTINUE records.
 * BiffRecords reads one header and body at a time, charges each against a budget equal to the
 * stream's size, and can hand back its last record once through pushBack. RecordCursor walks a
 * record's bytes and steps into the next record only if it is a CONTINUE; otherwise it pushes that
 * record back for the caller. Short or malformed input throws WorkbookError(kCannotOpen).
 */
#include "platform/excel/biff_records.h"

#include <gsf/gsf-input.h>

#include <algorithm>

#include "platform/excel/workbook.h"
#include "platform/text/utf16.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

constexpr uint16_t kContinue = 0x003C;

}  // namespace

BiffRecords::BiffRecords(GsfInput* stream)
    : stream_(stream), readBudget_(static_cast<uint64_t>(std::max<gsf_off_t>(gsf_input_size(stream), 0))) {}

bool BiffRecords::next() {
  if (pushedBack_) {
    pushedBack_ = false;
    return true;
  }
  uint8_t header[4];
  // Fewer than four bytes left ends the stream quietly.
  if (gsf_input_remaining(stream_) < static_cast<gsf_off_t>(sizeof header)) return false;
  if (!gsf_input_read(stream_, sizeof header, header)) fail();
  type_ = static_cast<uint16_t>(header[0] | header[1] << 8);
  const size_t length = static_cast<size_t>(header[2] | header[3] << 8);
  // With a 100-byte stream, the headers and bodies of every record read, across all seeks, may add
  // up to 100 bytes at most.
  if (sizeof header + length > readBudget_) fail();
  readBudget_ -= sizeof header + length;
  data_.resize(length);
  if (length > 0 && !gsf_input_read(stream_, length, data_.data())) fail();
  return true;
}

void BiffRecords::seek(uint64_t offset) {
  pushedBack_ = false;
  // gsf_input_seek returns true on failure, so both an offset past the end and a failed seek
  // throw.
  if (offset > static_cast<uint64_t>(gsf_input_size(stream_)) ||
      gsf_input_seek(stream_, static_cast<gsf_off_t>(offset), G_SEEK_SET))
    fail();
}

bool RecordCursor::continueRecord() {
  if (!records_.next()) return false;
  if (records_.type() != kContinue) {
    records_.pushBack();
    return false;
  }
  // The field carries on from the CONTINUE's first data byte.
  at_ = 0;
  return true;
}

void RecordCursor::read(uint8_t* out, size_t bytes) {
  while (bytes > 0) {
    if (atRecordEnd() && !continueRecord()) fail();
    const size_t n = std::min(bytes, records_.data().size() - at_);
    // A null out only advances, which skip does not use but read allows.
    if (out) {
      std::copy_n(records_.data().data() + at_, n, out);
      out += n;
    }
    at_ += n;
    bytes -= n;
  }
}

uint8_t RecordCursor::u8() {
  uint8_t v;
  read(&v, 1);
  return v;
}

uint16_t RecordCursor::u16() {
  uint8_t b[2];
  read(b, 2);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t RecordCursor::u32() {
  uint8_t b[4];
  read(b, 4);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

void RecordCursor::skip(uint64_t bytes) {
  while (bytes > 0) {
    if (atRecordEnd() && !continueRecord()) fail();
    const uint64_t n = std::min<uint64_t>(bytes, records_.data().size() - at_);
    at_ += static_cast<size_t>(n);
    bytes -= n;
  }
}

// Characters are one byte each (the low byte of UTF-16) or two; where they go on in a
// CONTINUE record, its first byte says which, afresh.
std::string RecordCursor::characters(uint32_t count, bool wide) {
  std::u16string units;
  units.reserve(count);
  while (count > 0) {
    if (atRecordEnd()) {
      if (!continueRecord()) fail();
      // Each CONTINUE that resumes characters starts with an option byte whose low bit picks the
      // width again.
      wide = (u8() & 0x01) != 0;
      continue;
    }
    const uint8_t* p = records_.data().data() + at_;
    const size_t available = records_.data().size() - at_;
    if (wide) {
      const size_t n = std::min<size_t>(count, available / 2);
      if (n == 0) fail();  // half a character
      for (size_t i = 0; i < n; ++i) units.push_back(static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8));
      at_ += 2 * n;
      count -= static_cast<uint32_t>(n);
    } else {
      const size_t n = std::min<size_t>(count, available);
      units.append(p, p + n);
      at_ += n;
      count -= static_cast<uint32_t>(n);
    }
  }
  return text::utf16ToUtf8(units);
}

std::string RecordCursor::string(int lengthBytes) {
  const uint32_t count = lengthBytes == 1 ? u8() : u16();
  const uint8_t options = u8();
  // Rich-text runs take 4 bytes each, and phonetic data takes the size given; both follow the
  // characters and are skipped, even across CONTINUE records.
  const uint16_t runs = (options & 0x08) ? u16() : 0;
  const uint32_t phonetic = (options & 0x04) ? u32() : 0;
  std::string text = characters(count, (options & 0x01) != 0);
  skip(4ull * runs);
  skip(phonetic);
  return text;
}

std::string RecordCursor::byteString(int lengthBytes) {
  const uint32_t count = lengthBytes == 1 ? u8() : u16();
  std::string bytes(count, '\0');
  // Raw bytes, left for the caller to decode.
  read(reinterpret_cast<uint8_t*>(bytes.data()), count);
  return bytes;
}

}  // namespace platform::excel
