// Block writing of record files (see record_stream.h).
#include "mkcompany/record_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "develop/bytes.h"

namespace vl40::company {

RecordStream::RecordStream(develop::RecordFile* file, size_t buffer_bytes)
    : file_(file),
      length_(file != nullptr && file->record_length > 0 ? static_cast<size_t>(file->record_length)
                                                         : 0) {
  if (length_ == 0) throw std::runtime_error("record stream over a file without record length");
  // At least one record is buffered even when `buffer_bytes` is smaller than a record. For
  // example, 4 MiB with 100-byte records gives 41943 records.
  capacity_records_ = std::max<size_t>(1, buffer_bytes / length_);
  buffer_.reserve(capacity_records_ * length_);
  if (!develop::FileOpen(file_, develop::kFileReadWrite, platform::kShareDenyNone))
    throw std::runtime_error("cannot open " + file_->path);
  open_ = true;
  // Record numbers start at 1, so appending goes on after the records already in the file. While
  // the buffer is empty, `first_buffered_` equals `next_`.
  next_ = develop::RecCount(file_) + 1;
  first_buffered_ = next_;
}

RecordStream::~RecordStream() {
  if (!open_) return;
  // A failed write is dropped here so that no exception leaves the destructor; only Finish reports
  // it.
  try {
    Flush();
  } catch (...) {
  }
  develop::FileClose(file_);
}

uint32_t RecordStream::Append(std::span<const uint8_t> record) {
  if (record.size() != length_) throw std::logic_error("record of the wrong length");
  // The flush comes before the insert, so the buffer never holds more than `capacity_records_`
  // records.
  if (buffer_.size() / length_ >= capacity_records_) Flush();
  buffer_.insert(buffer_.end(), record.begin(), record.end());
  return next_++;
}

void RecordStream::PatchU32(uint32_t record_number, size_t offset, uint32_t value) {
  uint8_t bytes[4];
  develop::EncodeU32(bytes, value);
  Patch(record_number, offset, bytes);
}

void RecordStream::Erase(uint32_t record_number) {
  const std::vector<uint8_t> deleted(length_, 0xFF);
  Patch(record_number, 0, deleted);
}

void RecordStream::Patch(uint32_t record_number, size_t offset, std::span<const uint8_t> bytes) {
  // Only records already appended, numbered 1 to `next_` - 1, can be patched, and the bytes must
  // stay within one record.
  if (record_number == 0 || record_number >= next_ || offset + bytes.size() > length_)
    throw std::logic_error("patch outside the appended records");
  // A record still in the buffer is patched in memory, at (record_number - first_buffered_) *
  // length_ + offset.
  if (record_number >= first_buffered_) {
    std::copy(bytes.begin(), bytes.end(),
              buffer_.begin() + static_cast<std::ptrdiff_t>((record_number - first_buffered_) *
                                                                length_ + offset));
    return;
  }
  // A flushed record is patched in the file at (n - 1) * length_ + offset. For example, record 3
  // of 100-byte records at offset 8 gives 208.
  const uint64_t position = static_cast<uint64_t>(record_number - 1) * length_ + offset;
  if (!develop::WriteAt(file_, bytes, false, position))
    throw std::runtime_error("cannot write " + file_->path);
}

void RecordStream::Flush() {
  if (buffer_.empty()) return;
  const uint64_t position = static_cast<uint64_t>(first_buffered_ - 1) * length_;
  if (!develop::WriteAt(file_, buffer_, false, position))
    throw std::runtime_error("cannot write " + file_->path);
  // Later patches of the records just written now go to the file.
  first_buffered_ = next_;
  buffer_.clear();
}

void RecordStream::Finish() {
  // A second Finish, or the destructor after Finish, does nothing.
  if (!open_) return;
  Flush();
  develop::FileClose(file_);
  open_ = false;
}

}  // namespace vl40::company
