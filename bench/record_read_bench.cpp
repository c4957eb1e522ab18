// Record reading speed: sequential ReadRec over a file of fixed-length records held
// open, against raw pread of the same records; a block-read scan (ReadRecs) against
// plain large reads of the whole file (what cat does); and how many index entries
// FindKey reads on a 100,000-entry index.
//
//   record_read_bench <folder> [records = 1000000] [record length = 267]
// The folder must exist; the files are made in it (and left for the calling script).
//
//   record_read_bench --scan <file> <record length>
// The block-read scan and plain large reads alone, over an existing data file (a table of
// a company, for the query benchmark's full-scan ratio): one line,
//   scan records=<n> bytes=<b> block_s=<best of 3> block_mib_s=<rate> read_s=<best of 3>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "develop/bytes.h"
#include "develop/index_file.h"
#include "develop/keys.h"
#include "develop/record_file.h"
#include "platform/fault_files.h"
#include "platform/files.h"

namespace {

using namespace vl40;
using Clock = std::chrono::steady_clock;

// Elapsed wall time since the given point, in seconds, on the steady clock so that clock
// adjustments do not disturb a timing.
double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Writes exactly records × length bytes by repeating one block of 4096 records; for 1,000,000
// records of 267 bytes that is 244 blocks of 1,093,632 bytes, then 153,792 bytes of the next.
void MakeDataFile(const std::string& path, uint32_t records, int32_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(static_cast<size_t>(length) * 4096);
  // A pattern of period 253 rather than zeros, so the first bytes of the records differ and the
  // checksums have something to sum.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 253);
  uint64_t left = static_cast<uint64_t>(records) * static_cast<uint64_t>(length);
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
}

// Sums a byte of each record so that no read can be optimised away.
struct Result {
  double seconds = 0;
  uint64_t checksum = 0;
  // Records read, except in CatScan, where it counts bytes.
  uint64_t records = 0;
};

// Record numbers start at 1; the scan stops at the first record ReadRec does not return, so a
// short count shows up as fewer records and a different checksum.
Result ReadRecScan(develop::RecordFile* file, uint32_t records) {
  std::vector<uint8_t> buffer(static_cast<size_t>(file->record_length));
  Result r;
  const auto start = Clock::now();
  for (uint32_t n = 1; n <= records; ++n) {
    if (develop::ReadRec(file, n, buffer) == nullptr) break;
    r.checksum += buffer[0];
    ++r.records;
  }
  r.seconds = Seconds(start);
  return r;
}

// The platform layer's positioned read alone, without the record-file operation.
Result PlatformScan(develop::RecordFile* file, uint32_t records) {
  const auto length = static_cast<size_t>(file->record_length);
  std::vector<uint8_t> buffer(length);
  Result r;
  const auto start = Clock::now();
  for (uint32_t n = 1; n <= records; ++n) {
    size_t done = 0;
    // The offset is computed in 64 bits, and a read that fails or returns fewer than length bytes
    // ends the scan.
    if (platform::Files().ReadAt(file->handle, buffer.data(), length, (n - 1) * uint64_t{length},
                                 &done) != 0 ||
        done != length)
      break;
    r.checksum += buffer[0];
    ++r.records;
  }
  r.seconds = Seconds(start);
  return r;
}

Result PreadScan(const std::string& path, uint32_t records, int32_t length) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<uint8_t> buffer(static_cast<size_t>(length));
  Result r;
  const auto start = Clock::now();
  for (uint32_t n = 1; n <= records; ++n) {
    // Casting to off_t before multiplying keeps offsets past 4 GiB from wrapping in 32-bit
    // arithmetic.
    const off_t at = static_cast<off_t>(n - 1) * length;
    if (pread(fd, buffer.data(), buffer.size(), at) != static_cast<ssize_t>(buffer.size())) break;
    r.checksum += buffer[0];
    ++r.records;
  }
  r.seconds = Seconds(start);
  close(fd);
  return r;
}

Result BlockScan(develop::RecordFile* file, uint32_t records) {
  const auto length = static_cast<size_t>(file->record_length);
  // As many whole records as fit in 1 MiB, at least one: for 267-byte records, 1048576 / 267 =
  // 3927 records, a buffer of 1,048,509 bytes.
  const uint32_t per_block = static_cast<uint32_t>(std::max<size_t>(1, (1u << 20) / length));
  std::vector<uint8_t> buffer(per_block * length);
  Result r;
  const auto start = Clock::now();
  for (uint32_t n = 1; n <= records;) {
    // ReadRecs may return fewer than asked (the last block), so n advances by what it returned,
    // and 0 ends the scan.
    const uint32_t got = develop::ReadRecs(file, n, per_block, buffer);
    if (got == 0) break;
    // The first byte of each record, as in the other scans, so the sums can be compared with them.
    for (uint32_t i = 0; i < got; ++i) r.checksum += buffer[i * length];
    r.records += got;
    n += got;
  }
  r.seconds = Seconds(start);
  return r;
}

// What cat does: large sequential reads of the whole file.
Result CatScan(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Reads ignore record boundaries; the checksum takes the first byte of each chunk, so it cannot
  // be compared with the record scans.
  std::vector<uint8_t> buffer(128 * 1024);
  Result r;
  const auto start = Clock::now();
  for (;;) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    r.checksum += buffer[0];
    r.records += static_cast<uint64_t>(got);
  }
  r.seconds = Seconds(start);
  close(fd);
  return r;
}

void FindKeyReads(const std::string& folder) {
  constexpr uint32_t kEntries = 100000;
  // 8 + 1 + 4 = 13, so the record number takes the last 4 bytes.
  constexpr int32_t kLength = 13;  // a customer index: 8 characters, NUL, record number
  const std::string path = folder + "/SALINDEX.DTA";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (uint32_t i = 0; i < kEntries; ++i) {
      char text[16];
      // Keys are multiples of 3 written in ascending order (C0000000, C0000003, …), and entry i
      // points at record i + 1.
      std::snprintf(text, sizeof text, "C%07u", i * 3);
      std::vector<uint8_t> entry = develop::TextKey(text, kLength);
      develop::SetEntryRecordNumber(entry, kLength, i + 1);
      out.write(reinterpret_cast<const char*>(entry.data()), kLength);
    }
  }
  develop::RecordFile index;
  develop::SetPathName(&index, path);
  index.record_length = kLength;
  index.key_type = develop::kKeyText;
  develop::FileOpen(&index, develop::kFileRead, platform::kShareDenyNone);

  // FaultFiles wraps the system files; ScopedFiles puts it in use for this scope, so the reads
  // FindKey makes pass through counting.
  platform::FaultFiles counting(platform::SystemFiles());
  platform::ScopedFiles in_force(&counting);
  // A fixed seed gives the same key sequence on every run, so read counts can be compared between
  // runs.
  std::mt19937 random(1);
  int max_reads = 0;
  uint64_t total_reads = 0;
  uint32_t found = 0;
  constexpr int kLookups = 20000;
  const auto start = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    // Two in three present, one in three between two keys.
    char text[16];
    // A value v in [0, 299999] matches an entry only when v is a multiple of 3; the others fall
    // between two entries.
    std::snprintf(text, sizeof text, "C%07u", static_cast<unsigned>(random() % (kEntries * 3)));
    std::vector<uint8_t> key = develop::TextKey(text, kLength);
    // Resetting before each lookup makes counts().reads the reads of that one FindKey call.
    counting.ResetCounts();
    if (develop::FindKey(&index, key, nullptr) != 0) ++found;
    const int reads = counting.counts().reads;
    max_reads = std::max(max_reads, reads);
    total_reads += static_cast<uint64_t>(reads);
  }
  const double seconds = Seconds(start);
  develop::FileClose(&index);
  std::printf(
      "FindKey on %u entries: %d lookups (%u found), entry reads max %d, mean %.2f; "
      "%.0f lookups/s\n",
      kEntries, kLookups, found, max_reads, static_cast<double>(total_reads) / kLookups,
      kLookups / seconds);
}

// The raw read rate of an existing data file, page cache warm.
int ScanExisting(const std::string& path, int32_t length) {
  develop::RecordFile file;
  develop::SetPathName(&file, path);
  develop::SetLength(&file, length);
  // A length of 0 or less fails before FileOpen is tried, since || stops at the first true test.
  if (length <= 0 || !develop::FileOpen(&file, develop::kFileRead, platform::kShareDenyNone)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  const uint32_t records = develop::RecCount(&file);
  // An unmeasured full read first, so the three timed rounds all start with the file in the page
  // cache.
  CatScan(path);  // warm the page cache
  Result best_block, best_cat;
  for (int round = 0; round < 3; ++round) {
    const Result block = BlockScan(&file, records);
    const Result cat = CatScan(path);
    // A block scan that stops short means the timing covers only part of the file, so the run is
    // abandoned.
    if (block.records != records) {
      std::fprintf(stderr, "read %llu of %u records\n",
                   static_cast<unsigned long long>(block.records), records);
      return 1;
    }
    // Round 0 seeds the best results; later rounds replace them only when faster.
    if (round == 0 || block.seconds < best_block.seconds) best_block = block;
    if (round == 0 || cat.seconds < best_cat.seconds) best_cat = cat;
  }
  develop::FileClose(&file);
  // In double, so a large record count times the length cannot overflow.
  const double bytes = static_cast<double>(records) * length;
  std::printf("scan records=%u bytes=%.0f block_s=%.4f block_mib_s=%.0f read_s=%.4f\n", records,
              bytes, best_block.seconds, bytes / 1048576.0 / best_block.seconds, best_cat.seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The scan mode is taken only with exactly four arguments; any other count falls through to the
  // folder mode.
  if (argc == 4 && std::string(argv[1]) == "--scan") {
    return ScanExisting(argv[2], static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)));
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <folder> [records] [record length]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // strtoul and strtol give 0 for text that is not a number, so a bad argument means an empty
  // file, not an error.
  const uint32_t records =
      argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1000000u;
  const int32_t length = argc > 3 ? static_cast<int32_t>(std::strtol(argv[3], nullptr, 10)) : 267;
  const std::string path = folder + "/STKTRANS.DTA";
  MakeDataFile(path, records, length);

  develop::RecordFile file;
  develop::SetPathName(&file, path);
  develop::SetLength(&file, length);
  if (!develop::FileOpen(&file, develop::kFileRead, platform::kShareDenyNone)) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  // Mebibytes (1024 × 1024 bytes), the unit used by the MiB/s rates below.
  const double megabytes = static_cast<double>(records) * length / (1024.0 * 1024.0);
  std::printf("file: %u records of %d bytes (%.0f MiB), held open, page cache warm\n", records,
              length, megabytes);
  CatScan(path);  // warm the page cache

  // Best of three for each, alternating, so that neither side gets a colder cache.
  Result best_rec, best_platform, best_pread, best_block, best_cat;
  // All five scans run in each round, in the same order, and each keeps its fastest of three.
  for (int round = 0; round < 3; ++round) {
    const Result rec = ReadRecScan(&file, records);
    const Result platform_read = PlatformScan(&file, records);
    const Result raw = PreadScan(path, records, length);
    const Result block = BlockScan(&file, records);
    const Result cat = CatScan(path);
    // The record scans and the block scan must each see the same bytes as raw pread; the platform
    // and cat sums are not compared.
    if (rec.checksum != raw.checksum || block.checksum != raw.checksum) {
      std::fprintf(stderr, "checksums differ\n");
      return 1;
    }
    if (round == 0 || rec.seconds < best_rec.seconds) best_rec = rec;
    if (round == 0 || platform_read.seconds < best_platform.seconds) best_platform = platform_read;
    if (round == 0 || raw.seconds < best_pread.seconds) best_pread = raw;
    if (round == 0 || block.seconds < best_block.seconds) best_block = block;
    if (round == 0 || cat.seconds < best_cat.seconds) best_cat = cat;
  }
  develop::FileClose(&file);

  // Rates use the best round's records and time, so a single slow round does not lower them.
  std::printf("ReadRec, one record per call : %10.0f records/s  (%.3f s)\n",
              best_rec.records / best_rec.seconds, best_rec.seconds);
  std::printf("platform ReadAt alone        : %10.0f records/s  (%.3f s)\n",
              best_platform.records / best_platform.seconds, best_platform.seconds);
  std::printf("raw pread, same records      : %10.0f records/s  (%.3f s)\n",
              best_pread.records / best_pread.seconds, best_pread.seconds);
  // Below 1 means ReadRec was faster than raw pread; the goal allows it up to 30% more time.
  std::printf("ReadRec / pread time ratio   : %10.2f x  (goal: at most 1.30)\n",
              best_rec.seconds / best_pread.seconds);
  std::printf("ReadRecs, 1 MiB blocks       : %10.0f MiB/s     (%.3f s)\n",
              megabytes / best_block.seconds, best_block.seconds);
  std::printf("read(2), 128 KiB (as cat)    : %10.0f MiB/s     (%.3f s)\n",
              megabytes / best_cat.seconds, best_cat.seconds);
  // Runs after the file scans and writes its index into the same folder.
  FindKeyReads(folder);
  return 0;
}
