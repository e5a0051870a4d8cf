/*
 * Turns a suggested download name into one that can be used, and finds or claims a free place for
 * it in a folder. Cleaning works on whole code points and measures length in UTF-8 bytes, the unit
 * of the file system's limit. free_file_name and reserve_new_file try the same numbered names in
 * the same order, but only the second creates the file, so only its result is held against other
 * programs.
 */
#include "downloads.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace tavrix::desktop {
namespace {

constexpr int MAX_EXTENSION_CHARS = 16;
// With the bare name this gives 10000 tries; the longest suffix, " (9999)", adds 7 bytes to a name
// of at most 200.
constexpr int MAX_SUFFIX_NUMBER = 9999;

bool unsafe(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:  // C0 and C1 controls, tab and line breaks among them
    case QChar::Other_Format:   // direction overrides, zero-width characters, byte order mark
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
      return true;
    default:
      // NUL never gets to strchr, which would match it with the terminator: it is a control
      // character, caught above.
      return c == '/' || c == '\\' || (c < 0x80 && std::strchr("<>:\"|?*", static_cast<int>(c)));
  }
}

bool trimmed_at_ends(char32_t c) {
  return c == '.' || QChar::isSpace(c);
}

int utf8_bytes(char32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

//! The first code points of `text` that fit in `budget` bytes of UTF-8.
std::u32string cut(const std::u32string& text, int budget) {
  size_t n = 0;
  // Stops before the first character that does not fit, so none is split: a budget of 7 keeps two
  // Chinese characters of 3 bytes each.
  for (; n < text.size() && budget >= utf8_bytes(text[n]); ++n) budget -= utf8_bytes(text[n]);
  return text.substr(0, n);
}

int utf8_bytes(const std::u32string& text) {
  int bytes = 0;
  for (char32_t c : text) bytes += utf8_bytes(c);
  return bytes;
}

//! "name.ext" → {"name", ".ext"}; a name without a short extension has none.
std::pair<QString, QString> split_extension(const QString& name) {
  qsizetype dot = name.lastIndexOf('.');
  // A leading or final dot starts no extension; "a.tar.gz" splits into "a.tar" and ".gz".
  if (dot <= 0 || name.size() - dot - 1 > MAX_EXTENSION_CHARS || dot == name.size() - 1) {
    return {name, QString()};
  }
  return {name.left(dot), name.mid(dot)};
}

}  // namespace

QString safe_file_name(const QString& suggested) {
  std::u32string name;
  for (char32_t c : suggested.toUcs4()) name.push_back(unsafe(c) ? U'_' : c);
  size_t first = 0, end = name.size();
  while (first < end && trimmed_at_ends(name[first])) ++first;
  while (end > first && trimmed_at_ends(name[end - 1])) --end;
  // Replacement came before this trimming, so "../a.txt" is first ".._a.txt" and ends as "_a.txt".
  name = name.substr(first, end - first);
  if (name.empty()) return QStringLiteral("下载");
  if (utf8_bytes(name) <= MAX_FILE_NAME_BYTES) return QString::fromStdU32String(name);

  auto [stem, extension] = split_extension(QString::fromStdU32String(name));
  std::u32string tail = extension.toStdU32String();
  // The extension is paid for first: ".csv" leaves 196 bytes for the stem. The cut may expose a
  // space or dot at the stem's end, which is trimmed again.
  std::u32string head = cut(stem.toStdU32String(), MAX_FILE_NAME_BYTES - utf8_bytes(tail));
  while (!head.empty() && trimmed_at_ends(head.back())) head.pop_back();
  return QString::fromStdU32String(head + tail);
}

namespace {

// The n-th name tried for `name`: itself, then "stem (n).ext".
QString numbered_name(const QString& name, int n) {
  if (n == 0) return name;
  auto [stem, extension] = split_extension(name);
  return QString("%1 (%2)%3").arg(stem).arg(n).arg(extension);
}

}  // namespace

QString free_file_name(const QString& dir, const QString& name) {
  for (int n = 0; n <= MAX_SUFFIX_NUMBER; ++n) {
    QString candidate = numbered_name(name, n);
    QByteArray path = QFile::encodeName(QDir(dir).filePath(candidate));
    struct stat st;
    // Only ENOENT proves a name free; after any other error, such as a denied folder, it counts as
    // taken.
    if (::lstat(path.constData(), &st) != 0 && errno == ENOENT) return candidate;
  }
  return name;
}

QString reserve_new_file(const QString& dir, const QString& name) {
  for (int n = 0; n <= MAX_SUFFIX_NUMBER; ++n) {
    QString candidate = numbered_name(name, n);
    QByteArray path = QFile::encodeName(QDir(dir).filePath(candidate));
    // O_EXCL: fails on anything already there, a dangling link included.
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // Only a taken name is worth another number; other errors, such as a missing folder, end the
    // search at once.
    if (errno != EEXIST) {
      throw Error("无法在 " + dir.toStdString() + " 中创建文件 " + candidate.toStdString() + ": " +
                  std::strerror(errno));
    }
  }
  throw Error("下载目录 " + dir.toStdString() + " 中没有可用的文件名: " + name.toStdString());
}

}  // namespace tavrix::desktop
