#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The value of a Date: header: "16 Mar 2002 10:20:30 " and the zone. An
// empty zone (no "Time Zone" configured) gives the system's numeric offset
// ("+0100"), so no header is written without one.
std::string HeaderDate(std::int64_t time, std::string_view zone);
