// Util: value conversions, wall-clock time and random values.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include "engine/Text.h"
#include "lua/Util.h"

namespace {

// Converts numbers and texts to 32-bit and 64-bit integers and to floats of two decimals, reads
// the clock and makes random values. The integer conversions share two templates, so both widths
// follow the same rules and differ only in range. The text form of Float parses and then calls the
// numeric form, so both round alike. The random functions draw from one engine, seeded on first
// use, whose state moves on with each draw.
std::mt19937& generator() {
  static std::mt19937 g{std::random_device{}()};
  return g;
}

template <class I>
I roundToInteger(double value) {
  // The range test below would refuse NaN as well, since its comparisons are false; testing here
  // gives it a message of its own.
  if (std::isnan(value)) throw std::out_of_range("value is not a number");
  const double r = std::nearbyint(value);  // the default mode rounds halfway cases to even
  constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
  // The upper bound is written as -lo, exclusive, because the largest int64_t has no exact double:
  // it would round up to 2^63 and let an overflowing cast through. For int32_t, 2147483647.4
  // rounds to 2147483647 and passes, while 2147483647.5 rounds to 2147483648 and throws.
  if (!(r >= lo && r < -lo)) throw std::out_of_range("value out of range: " + std::to_string(value));
  return static_cast<I>(r);
}

template <class I>
I parseInteger(std::string_view text) {
  std::string_view t = engine::Trim(text);
  // from_chars takes "-" but not "+".
  if (t.size() > 1 && t.front() == '+' && t[1] != '-') t.remove_prefix(1);
  I value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec == std::errc::result_out_of_range)
    throw std::out_of_range("value out of range: " + std::string(text));
  // Parsing has to consume the whole trimmed text, so "12a" is refused although 12 was read. " +7
  // " gives 7, while "+-7" keeps its plus sign above and fails here.
  if (ec != std::errc() || end != t.data() + t.size() || t.empty())
    throw std::invalid_argument("not an integer: \"" + std::string(text) + "\"");
  return value;
}

}  // namespace

int32_t Util::Int(double value) { return roundToInteger<int32_t>(value); }
int32_t Util::Int(std::string_view text) { return parseInteger<int32_t>(text); }
int64_t Util::Long(double value) { return roundToInteger<int64_t>(value); }
int64_t Util::Long(std::string_view text) { return parseInteger<int64_t>(text); }

float Util::Float(double value) {
  // Converting a finite double beyond the float range is undefined in C++, so such values become
  // an infinity of the same sign before the cast.
  if (std::fabs(value) > std::numeric_limits<float>::max() && std::isfinite(value))
    return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  const float single = static_cast<float>(value);
  if (!std::isfinite(single)) return single;
  // Scaling in double adds no single-precision error before the rounding. 0.125 becomes 12.5, then
  // 12, and returns 0.12; 0.375 becomes 37.5, then 38, and returns 0.38.
  const double scaled = static_cast<double>(single) * 100.0;
  // Beyond 2^52 every double is whole: nothing to round.
  if (std::fabs(scaled) >= 4503599627370496.0) return single;
  return static_cast<float>(std::nearbyint(scaled) / 100.0);
}

float Util::Float(std::string_view text) {
  const std::string t(engine::Trim(text));
  if (t.empty()) throw std::invalid_argument("not a number: \"\"");
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(t, &used);
  } catch (const std::out_of_range&) {
    throw std::out_of_range("value out of range: " + t);
  } catch (const std::exception&) {
    used = 0;
  }
  // A parse failure leaves `used` at 0, which cannot match a non-empty text, so it shares this
  // error with trailing characters: "1.5x" uses 3 of 4.
  if (used != t.size()) throw std::invalid_argument("not a number: \"" + std::string(text) + "\"");
  return Float(value);
}

int Util::Random(int min, int max) {
  if (max <= min) return min;
  // The distribution includes both ends, hence max - 1: Random(1, 4) yields 1, 2 or 3. The test
  // above keeps the range non-empty and the subtraction from overflowing.
  return std::uniform_int_distribution<int>(min, max - 1)(generator());
}

float Util::Random(float min, float max) {
  // Reversed bounds are swapped here, whereas the integer version returns `min` for them.
  if (min > max) std::swap(min, max);
  if (min == max) return min;
  // The upper end is part of the range.
  const float top = std::nextafter(max, std::numeric_limits<float>::infinity());
  return std::min(std::uniform_real_distribution<float>(min, top)(generator()), max);
}

int64_t Util::GetTime() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string Util::Uid(std::string_view text) {
  const size_t at = text.rfind('_');
  return std::string(at == std::string_view::npos ? text : text.substr(at + 1));
}

std::string Util::CreateRandomString(int count) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // A negative count gives an empty string. Each letter is drawn independently, so letters can
  // repeat even in a text of 52.
  const int n = std::clamp(count, 0, 52);
  std::uniform_int_distribution<int> pick(0, 51);
  std::string out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(kLetters[pick(generator())]);
  return out;
}
