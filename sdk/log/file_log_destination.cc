#include "sdk/log/file_log_destination.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/foundation/base64.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/date_format.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/string_format.h"
#include "platform/security/secure_random.h"
#include "sdk/base/resource_cipher.h"
#include "sdk/log/utf16_text.h"

namespace sdk {
namespace {

// A batch is written out whenever this much has collected for one file.
constexpr std::size_t kWriteChunkBytes = 256u << 10;
constexpr double kSecondsPerDay = 86400;
// A day file that reaches its cap keeps this share of it (its newest lines), so that the
// rewrite happens once per quarter of the cap rather than at every line.
constexpr std::uint64_t kKeptShareNumerator = 3;
constexpr std::uint64_t kKeptShareDenominator = 4;

// True when the pattern has a field finer than a second (fractions, milliseconds in the
// day), outside quoted text.
bool patternHasSubsecondField(std::string_view pattern) {
  bool quoted = false;
  for (char c : pattern) {
    if (c == '\'') quoted = !quoted;
    else if (!quoted && (c == 'S' || c == 'A')) return true;
  }
  return false;
}

// A file name that stays inside the log folder.
bool isUsableFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

}  // namespace

FileLogDestination::FileLogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts)
    : FileLogDestination(env, std::move(texts), env.cachesDir() / kTypeName) {}

FileLogDestination::FileLogDestination(platform::Environment& env, std::shared_ptr<const LogTexts> texts,
                                       std::filesystem::path logDirectory)
    : LogDestination(env, std::move(texts)),
      files_(env.shared<platform::FileSystem>()),
      logDirectory_(std::move(logDirectory)),
      fileNameFormatter_(std::make_unique<platform::DateFormatter>(this->texts().logFileNameDateFormat)),
      fileNameNeedsSubseconds_(patternHasSubsecondField(this->texts().logFileNameDateFormat)) {}

FileLogDestination::~FileLogDestination() { finishWriting(); }

// ---- writing ----

std::string FileLogDestination::fileNameForDate(double date) const {
  std::string name = fileNameFormatter_->format(date);
  if (!isUsableFileName(name)) return {};
  return name;
}

std::filesystem::path FileLogDestination::fileUrlForDate(double date) const {
  std::string name = fileNameForDate(date);
  if (name.empty()) return {};
  return logDirectory_ / name;
}

const std::string& FileLogDestination::batchFileName(double date) {
  // Names change at most once a second (a day file changes once a day), so one
  // formatting serves every line of the same second.
  double second = std::floor(date);
  if (fileNameNeedsSubseconds_ || second != cachedNameSecond_ || std::isnan(second)) {
    cachedName_ = fileNameForDate(date);
    cachedNameSecond_ = second;
  }
  return cachedName_;
}

char* FileLogDestination::outRoom(std::size_t bytes) {
  // out_ only grows (and is only filled up to outUsed_): a line costs no zero-filling.
  if (out_.size() - outUsed_ < bytes) out_.resize(std::max(out_.size() * 2, outUsed_ + bytes));
  return out_.data() + outUsed_;
}

bool FileLogDestination::appendStored(std::string_view text, const std::uint8_t* key) {
  // Lines are stored as UTF-8; bytes that are not (a message built from a server's
  // binary answer) become U+FFFD rather than making the line unreadable.
  if (!isWellFormedUtf8(text)) {
    safeText_.clear();
    appendRepairedUtf8(text, safeText_);
    text = safeText_;
  }
  if (!encodeLines()) {
    char* at = outRoom(text.size() + 1);
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\n';
    outUsed_ += text.size() + 1;
    return true;
  }
  if (text.empty()) {
    *outRoom(1) = '\n';
    ++outUsed_;
    return true;
  }
  if (!key) return false;
  // The key and the scrambled text, encoded together straight into the batch.
  const std::size_t size = kResourceKeySize + text.size();
  if (scratch_.size() < size) scratch_.resize(std::max(size, scratch_.size() * 2));
  std::memcpy(scratch_.data(), key, kResourceKeySize);
  xorWithResourceKey(key, reinterpret_cast<const std::uint8_t*>(text.data()), scratch_.data() + kResourceKeySize,
                     text.size());
  const std::size_t encoded = platform::base64EncodedLength(size);
  char* at = outRoom(encoded + 1);
  platform::base64EncodeInto(std::span<const std::uint8_t>(scratch_.data(), size), at);
  at[encoded] = '\n';
  outUsed_ += encoded + 1;
  return true;
}

bool FileLogDestination::nextPooledKey(std::uint8_t* key) {
  if (keyPoolUsed_ + kResourceKeySize > keyPool_.size()) {
    if (!platform::secureRandomFill(keyPool_.data(), keyPool_.size())) return false;
    keyPoolUsed_ = 0;
  }
  std::memcpy(key, keyPool_.data() + keyPoolUsed_, kResourceKeySize);
  // Each key is used once: wipe it from the pool.
  std::memset(keyPool_.data() + keyPoolUsed_, 0, kResourceKeySize);
  keyPoolUsed_ += kResourceKeySize;
  return true;
}

bool FileLogDestination::writeLines(const std::filesystem::path& file, std::string_view lines) {
  bool opened = false;
  const bool sync = syncAfterEachWrite();
  const std::uint64_t cap = maxFileBytes();
  coordinator_.coordinateWriting(file, [&](const std::filesystem::path& path) {
    std::unique_ptr<platform::AppendFile> out = files_.openForAppending(path);
    if (!out) return;
    opened = true;
    std::optional<std::uint64_t> size = out->size();
    if (cap > 0 && size && *size + lines.size() > cap && replaceWithNewest(path, lines, cap)) return;
    // A disk that fills up part way leaves the file as it was: the lines of this write
    // are lost, as any unwritable line is.
    platform::appendWholeLines(*out, lines);
    if (sync) out->sync();
  });
  return opened;
}

bool FileLogDestination::replaceWithNewest(const std::filesystem::path& path, std::string_view lines,
                                           std::uint64_t cap) {
  // A file that cannot be read is not replaced (its lines would be lost): the caller
  // appends as usual.
  std::optional<std::string> old = files_.readFile(path);
  if (!old) return false;
  // The new file is the old content and the lines, less a front part up to a line's
  // start: every line left is whole, and an encoded line keeps its own key, so the file
  // still reads line by line.
  const std::string& content = *old;
  const std::uint64_t keep = cap / kKeptShareDenominator * kKeptShareNumerator;
  const std::uint64_t total = content.size() + lines.size();
  // The cut ends at the first newline at or after this position of old + lines.
  const std::uint64_t from = total > keep ? total - keep - 1 : 0;
  std::size_t cut = std::string::npos;
  if (total <= keep) {
    cut = 0;  // nothing to drop (a cap too small for the lines is the only way here)
  } else if (from < content.size()) {
    cut = content.find('\n', static_cast<std::size_t>(from));
    if (cut != std::string::npos) ++cut;
  }
  if (cut == std::string::npos) {
    // Only (the newest part of) the new lines stay.
    std::size_t inLines = from < content.size() ? 0 : static_cast<std::size_t>(from - content.size());
    std::size_t at = lines.find('\n', inLines);
    // The atomic replacement leaves the old file whole when it fails: only these lines
    // are lost then.
    files_.replaceFile(path, at == std::string_view::npos ? std::string_view() : lines.substr(at + 1));
    return true;
  }
  // The kept old lines replace the file, and the new ones are appended to it (both while
  // the caller holds the file coordinator): the old content is not copied again to put
  // the lines after it. A failed replacement leaves the old file whole and loses only
  // these lines, as does an end between the two steps.
  if (!files_.replaceFile(path, std::string_view(content).substr(cut))) return true;
  if (std::unique_ptr<platform::AppendFile> out = files_.openForAppending(path)) {
    platform::appendWholeLines(*out, lines);
    if (syncAfterEachWrite()) out->sync();
  }
  return true;
}

void FileLogDestination::writeOut() {
  if (outUsed_ > 0 && !outFileName_.empty())
    writeLines(logDirectory_ / outFileName_, std::string_view(out_.data(), outUsed_));
  outUsed_ = 0;
}

void FileLogDestination::writeBatch(std::vector<LogRecord>& records) {
  outUsed_ = 0;
  outFileName_.clear();
  for (const LogRecord& record : records) {
    line_.clear();
    appendFileStyleLine(record, line_);
    if (line_.empty()) continue;
    const std::string& name = batchFileName(record.time);
    if (name.empty()) continue;  // no file for it: the line is lost
    if (name != outFileName_) {
      writeOut();
      outFileName_ = name;
    }
    std::uint8_t key[kResourceKeySize];
    const bool haveKey = !encodeLines() || nextPooledKey(key);
    appendStored(line_, haveKey ? key : nullptr);
    if (outUsed_ >= kWriteChunkBytes) writeOut();
  }
  writeOut();
  if (out_.size() > 4 * kWriteChunkBytes) std::vector<char>().swap(out_);
  if (scratch_.size() > kWriteChunkBytes) std::vector<std::uint8_t>().swap(scratch_);
}

std::string FileLogDestination::write(const LogRecord& record) {
  std::string line = fileStyleLine(record);
  if (!line.empty()) appendLine(line, fileUrlForDate(record.time));
  return line;
}

bool FileLogDestination::appendLine(std::string_view text, const std::filesystem::path& fileUrl) {
  if (fileUrl.empty()) return false;
  std::string stored;
  std::vector<std::uint8_t> scratch;
  std::string safe;
  if (!isWellFormedUtf8(text)) {
    appendRepairedUtf8(text, safe);
    text = safe;
  }
  if (encodeLines() && !text.empty()) {
    scratch.resize(kResourceKeySize + text.size());
    if (!platform::secureRandomFill(scratch.data(), kResourceKeySize)) return false;
    xorWithResourceKey(scratch.data(), reinterpret_cast<const std::uint8_t*>(text.data()),
                       scratch.data() + kResourceKeySize, text.size());
    platform::base64EncodeAppend(scratch, stored);
  } else if (!encodeLines()) {
    stored = text;
  }
  stored += '\n';
  return writeLines(fileUrl, stored);
}

// ---- reading ----

std::optional<std::string> FileLogDestination::readStoredFile(const std::filesystem::path& fileUrl) const {
  if (fileUrl.empty()) return std::nullopt;
  std::optional<std::string> content;
  coordinator_.coordinateReading(fileUrl, [&](const std::filesystem::path& path) { content = files_.readFile(path); });
  return content;
}

std::string FileLogDestination::readable(std::string content) const {
  if (!encodeLines() && isWellFormedUtf8(content)) return content;
  // Line by line: a damaged line is skipped and the others still read.
  std::string out;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> plain;
  std::string_view rest = content;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!encodeLines()) {
      if (isWellFormedUtf8(line)) {
        out += line;
        out += '\n';
      }
      continue;
    }
    if (line.empty()) continue;
    bytes.clear();
    if (!platform::base64DecodeAppend(line, bytes)) continue;
    // The writer never stores less than a key and one byte: anything shorter is damage.
    if (bytes.size() <= kResourceKeySize) continue;
    plain.resize(bytes.size() - kResourceKeySize);
    decipherResourceInto(bytes, plain);
    std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    if (!isWellFormedUtf8(text)) continue;
    out += text;
    out += '\n';
  }
  return out;
}

std::string FileLogDestination::readFile(const std::filesystem::path& fileUrl) const {
  std::optional<std::string> content = readStoredFile(fileUrl);
  if (!content) return {};
  return readable(std::move(*content));
}

std::vector<std::filesystem::path> FileLogDestination::listFiles() const {
  auto entries = files_.listFolder(logDirectory_);
  if (!entries) return {};
  std::erase_if(*entries, [](const platform::FileInfo& entry) { return entry.isDirectory; });
  // Newest first by creation date (the last write's date on this platform).
  std::stable_sort(entries->begin(), entries->end(), [](const platform::FileInfo& a, const platform::FileInfo& b) {
    if (a.modified != b.modified) return a.modified > b.modified;
    return a.path.filename() > b.path.filename();
  });
  std::vector<std::filesystem::path> out;
  out.reserve(entries->size());
  for (auto& entry : *entries) out.push_back(std::move(entry.path));
  return out;
}

std::vector<double> FileLogDestination::availableDates() const {
  std::vector<double> dates;
  for (const auto& file : listFiles()) {
    if (auto date = fileNameFormatter_->parse(file.filename().string())) dates.push_back(*date);
  }
  std::sort(dates.begin(), dates.end(), std::greater<>());
  return dates;
}

std::string FileLogDestination::fileTextForDate(std::optional<double> date) const {
  if (!date) return {};
  return readFile(fileUrlForDate(*date));
}

std::string FileLogDestination::allFilesText() const {
  std::string out;
  for (const auto& file : listFiles()) {
    std::string text = readFile(file);
    if (text.empty()) continue;
    if (!texts().logFileHeaderFormat.empty()) {
      out += platform::format(texts().logFileHeaderFormat, file.filename().string());
      out += '\n';
    }
    out += text;
    out += '\n';
  }
  return out;
}

std::string FileLogDestination::allFilesRaw() const {
  std::string out;
  for (const auto& file : listFiles()) {
    std::optional<std::string> content = readStoredFile(file);
    if (!content || content->empty()) continue;
    if (!texts().logFileHeaderFormat.empty()) {
      out += platform::format(texts().logFileHeaderFormat, file.filename().string());
      out += '\n';
    }
    out += *content;
    out += '\n';
  }
  return out;
}

void FileLogDestination::removeOldFiles() {
  const int days = maxAgeDays();
  if (days < 1) return;
  const double cutoff = environment().clock().wallTime() - days * kSecondsPerDay;
  auto entries = files_.listFolder(logDirectory_);
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (entry.isDirectory || entry.modified >= cutoff) continue;
    coordinator_.coordinateWriting(entry.path, [this](const std::filesystem::path& path) { files_.removeFile(path); });
  }
}

}  // namespace sdk
