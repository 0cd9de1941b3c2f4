/*
 * Builds the bytes of a group list file in memory, so that tests can write it to disk or compare
 * it with what the code under test has saved.
 */
#pragma once
#include <QByteArray>

#include <cstdint>
#include <string>

#include "tests/support/FileBytes.h"

// An ALLGROUP.DAT built by hand: the header, entries, the end mark.
struct ListImage {
  QByteArray bytes;
  ListImage() {
    bytes.resize(12);
    Put32(bytes, 0, 0xFADEC0D4);
    Put32(bytes, 4, 256);
    Put32(bytes, 8, 0);
  }
  void Add(std::int32_t number, std::uint32_t carried, std::uint32_t checked, std::uint32_t flags,
           const std::string& name) {
    QByteArray e(18, '\0');
    Put16(e, 0, static_cast<std::uint16_t>(name.size()));
    Put32(e, 2, static_cast<std::uint32_t>(number));
    Put32(e, 6, carried);
    Put32(e, 10, checked);
    Put32(e, 14, flags);
    bytes += e + QByteArray::fromStdString(name) + QByteArray(1, '\0');
  }
  // Nineteen zeros are an 18-byte entry of length 0 plus the zero after its empty name. The call
  // returns a copy, so Add can still follow.
  QByteArray Finished() const { return bytes + QByteArray(19, '\0'); }
};
