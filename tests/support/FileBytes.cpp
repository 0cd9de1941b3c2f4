/*
 * Reads and writes whole files, searches a folder tree for bytes, and moves numbers and text in
 * and out of byte arrays. Numbers are handled byte by byte, so the result does not depend on the
 * machine's byte order.
 */
#include "tests/support/FileBytes.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstring>

QByteArray ReadAll(const QString& name) {
  QFile f(name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& name, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(name).path());
  QFile f(name);
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << name.toStdString();
  ASSERT_EQ(f.write(bytes), bytes.size()) << name.toStdString();
}

QStringList FilesContaining(const QString& dir, const QByteArray& needle) {
  QStringList hits;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (ReadAll(path).contains(needle)) hits << path;
  }
  return hits;
}

bool AnyFileContains(const QString& dir, const QByteArray& needle) { return !FilesContaining(dir, needle).isEmpty(); }

std::uint32_t Get32(const QByteArray& b, int at) {
  std::uint32_t v = 0;
  // Without the unsigned cast, a byte such as 0xFF could be sign-extended and fill the higher
  // bits.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

std::uint16_t Get16(const QByteArray& b, int at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::string GetText(const QByteArray& b, int at, int width) {
  return std::string(b.constData() + at, strnlen(b.constData() + at, width));
}

void Put32(QByteArray& b, int at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

void Put16(QByteArray& b, int at, std::uint16_t v) {
  b[at] = static_cast<char>(v & 0xff);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Copies no terminating NUL, so the array must already be long enough and zeroed after the text.
void PutText(QByteArray& b, int at, const char* text) { std::memcpy(b.data() + at, text, std::strlen(text)); }
