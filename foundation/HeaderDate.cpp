/*
 * Formats a time for a header, working out the numeric zone offset from the system's local time
 * when the caller gives no zone.
 */
#include "foundation/HeaderDate.h"

#include <cstdio>
#include <ctime>

#include "foundation/Utils.h"

std::string HeaderDate(std::int64_t time, std::string_view zone) {
  std::string zoneText(zone);
  if (zoneText.empty()) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    const int minutes = static_cast<int>(local.tm_gmtoff / 60) % (24 * 60);
    // The sign is split off so that quotient and remainder are not negative: -210 minutes gives
    // "-0330".
    const int magnitude = minutes < 0 ? -minutes : minutes;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%c%02d%02d", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    zoneText = buffer;
  }
  char out[kDateTextSize];
  return FormatHeaderDate(time, zoneText.c_str(), out);
}
