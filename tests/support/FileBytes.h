#pragma once
// Whole files and little-endian fields, for tests that build stored
// records by hand or look into what the program wrote.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& name);
// Replaces the file (making its folder); fails the test when it cannot.
void WriteAll(const QString& name, const QByteArray& bytes);

// Every file under dir, hidden ones too, that contains needle.
QStringList FilesContaining(const QString& dir, const QByteArray& needle);
bool AnyFileContains(const QString& dir, const QByteArray& needle);

std::uint32_t Get32(const QByteArray& b, int at);
std::uint16_t Get16(const QByteArray& b, int at);
// The NUL-terminated text of a field `width` bytes wide.
std::string GetText(const QByteArray& b, int at, int width);
void Put32(QByteArray& b, int at, std::uint32_t v);
void Put16(QByteArray& b, int at, std::uint16_t v);
void PutText(QByteArray& b, int at, const char* text);
