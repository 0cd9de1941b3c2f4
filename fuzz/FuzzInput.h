#pragma once
// Reads a fuzzer's input as a few leading choice bytes and then pieces of
// text: the choices run out as zeros, so every input is a valid one.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class FuzzInput {
public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : rest(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (rest.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::string_view Rest() const { return rest; }

  // The rest cut at each line that holds only `marker` (the marker lines
  // dropped), so one input can carry several bodies or files.
  std::vector<std::string_view> Pieces(std::string_view marker) const {
    std::vector<std::string_view> out;
    std::string_view r = rest;
    for (;;) {
      std::size_t at = FindMarker(r, marker);
      if (at == std::string_view::npos) break;
      out.push_back(r.substr(0, at));
      r.remove_prefix(at + marker.size() + 1);
    }
    out.push_back(r);
    return out;
  }

private:
  // Where "\n" marker "\n" begins, counting the first line feed as the
  // piece's own end.
  static std::size_t FindMarker(std::string_view r, std::string_view marker) {
    for (std::size_t at = 0; (at = r.find(marker, at)) != std::string_view::npos; ++at) {
      bool lineStart = at > 0 && r[at - 1] == '\n';
      bool lineEnd = at + marker.size() < r.size() && r[at + marker.size()] == '\n';
      if (lineStart && lineEnd) return at;
    }
    return std::string_view::npos;
  }

  std::string_view rest;
};
