// Distribution channels. The value, not the name, is what travels: it is
// stored in AppConst::socketType and sent to the status gateway as "cc".
#pragma once

#include <cstdint>

enum class PlatformConfig : std::int32_t {
  lan_test = 1,
  store_test = 2,
  store_release = 4,
  lan_test_ios = 21,
  ios_trial = 22,
  review_build = 1000,
  domestic_test = 1001,
  alt_store_a = 1010,
  alt_store_b = 1011,
  desktop_store = 1100,
  partner_ios_b = 2002,
  ios_overseas = 2005,
  partner_a = 10000,
  partner_b = 10001,
  partner_c = 10002,
  partner_ios_c = 20000,
  domestic_test_ios = 20001,
};

// socketType holds a plain int (scripts may store values that are not members).
constexpr int ToInt(PlatformConfig channel) { return static_cast<int>(channel); }
