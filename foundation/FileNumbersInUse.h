#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The work-file numbers taken in a files directory: those of its F<n>.TXT,
// .TMP, .PST, .OUT, .LOG and .DRF files at or above a floor, read in one pass
// over the directory instead of six look-ups per number. The pass is redone
// when the directory or floor changes (a counter gone back), after
// kHandOuts numbers, or when it is kAgeSeconds old, so files another run
// made since are seen soon; a body's final name never replaces a file, which
// covers the moments between.
class FileNumbersInUse {
public:
  static constexpr int kHandOuts = 256;
  static constexpr std::int64_t kAgeSeconds = 2;

  // The first number at or above `from` that no such file holds (name by
  // name when the directory cannot be listed).
  long FirstFree(const std::string& directory, long from);
  // Whether a file of the number exists now, by a look-up per extension.
  static bool Taken(const std::string& directory, long number);
  // The next FirstFree reads the directory again.
  void Forget() { read = false; }

private:
  void Read(const std::string& directory, long from);

  bool read = false;
  bool listed = false;
  std::string directory;
  long floor = 0;
  int handedOut = 0;
  std::int64_t readAt = 0;
  std::vector<long> numbers;  // sorted
};
